// The check every UID command of the back end makes first (operations, rule actions, body and
// attachment fetches, draft removal): the folder's UIDVALIDITY on the server is still the one its
// stored UIDs belong to. After a reset the old UIDs name other messages or none, so a command on
// them would flag, move or fetch the wrong mail.
#pragma once

#include "model/FolderModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

class MCOIMAPSession;

// The error code (domain kSkylarkErrorDomain) of a folder whose stored UIDs are no longer valid.
inline constexpr int kErrorUidValidityChanged = 20010;

// Nothing when the folder's stored UIDVALIDITY is unknown (0) or still the server's; an error
// naming the folder when the server's differs (the folder's next check starts it afresh); the
// server's error when the folder could not be opened. Opens the folder (a SELECT, none when it
// is still the selected one), so the UID command that follows runs in it without another round trip.
Error CheckUidValidity(MCOIMAPSession& session, const FolderPtr& folder);
bool IsUidValidityChanged(const Error& error);

}  // namespace skylark
