// The check every UID command of an operation makes first: the folder's stored UIDVALIDITY must
// still be the server's, or the UIDs the store holds name other messages (or none) now.
#pragma once

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

class MCOIMAPSession;

// Selects the folder (a fresh status) and compares UIDVALIDITY with the folder row's. An error
// with `code` when they differ (the next folder check forgets the old UIDs) or when the folder
// cannot be selected; success when they agree or nothing is stored yet.
Error CheckUidValidity(MCOIMAPSession& session, const FolderPtr& folder, int code);

}  // namespace skylark
