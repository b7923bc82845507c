// What the outbox store's two files share (LocalController.cpp, LocalDrafts.cpp): the row columns
// kept in memory, a refused statement's error, and a draft's addresses as records.
#pragma once

#include <QList>
#include <QString>

#include "model/AddressModel.h"
#include "platform/foundation/Error.h"
#include "platform/mail/MCOAddress.h"
#include "store/DbConnection.h"

namespace skylark::localrows {

// The columns kept in memory (everything but the content archive).
inline const QString kLightColumns = QStringLiteral(
    "idx, sendingStatus, appendedDraft, appendedPostSend, uidDraft, uidPostSend, messageId, uniqueIdxExch, flagx, threadid, "
    "senderDate, accRowId, uidfolderid, attachmentscount, signId, sendAfter, sendAttempts, sendFailure, sendError, "
    "firstFailureAt, identity, spoolSize, sentAt, draftMessageId, pendingDraftMessageId, sentCopyMessageId, hasEverEdited, "
    "draftChanged");

// A statement the database refused: false, with its words kept for the caller.
inline bool failed(const DbConnection& c, Error& why) {
  why = c.lastError() ? c.lastError() : Error(kSkylarkErrorDomain, 1, QStringLiteral("Local.db refused the statement"));
  return false;
}

inline QList<AddressPtr> addressModels(const QList<MCOAddress>& list) {
  QList<AddressPtr> out;
  for (const MCOAddress& a : list) {
    if (auto m = AddressModel::initWithMailName(a.mailbox(), a.displayName())) out << m;
  }
  return out;
}

}  // namespace skylark::localrows
