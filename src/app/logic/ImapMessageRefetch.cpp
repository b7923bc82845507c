// The intake links a known message to its folder but keeps what it had stored; a message fetched
// again on the user's word takes the server's header fields and flags instead.
#include "app/logic/ImapMessageRefetch.h"

#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapMessageIntake.h"
#include "backends/imap/ImapRecordBuilder.h"
#include "core/LogController.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MCOIndexSet.h"
#include "store/MessageIntake.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"

namespace skylark::ImapMessageRefetch {

// Only the first folder is tried. With folders A (uid 0) and B (uid 57) the result is nothing,
// although B has a usable uid.
std::optional<Location> locate(const LightModelPtr& message, bool serverFoldersOnly) {
  if (!message) return std::nullopt;
  const QList<FolderPtr> folders = serverFoldersOnly ? message->Folders() : message->AllFolders();
  if (folders.isEmpty() || !folders.first()) return std::nullopt;
  const FolderPtr folder = folders.first();
  const qint64 uid = message->UidForFolderId(folder->rowid());
  if (uid <= 0) return std::nullopt;
  return Location{folder, uid};
}

Error DownloadMessage(MCOIMAPSession& session, ImapSyncAccount& account, ImapSyncNeighbours& neighbours,
                      const LightModelPtr& message) {
  const auto where = locate(message, false);
  // An empty Error reads as success, so the caller can't tell a skipped message from one that was
  // refetched.
  if (!where) return {};
  MCOIMAPMessageList fetched;
  if (Error e = session.fetchMessagesByUID(where->folder->name(), ImapFolderCheck::baseRequest(),
                                           MCOIndexSet::indexSetWithIndex(uint64_t(where->uid)), &fetched,
                                           {QStringLiteral("X-Priority")})) {
    return e;
  }
  // One uid was asked for; any answer but a single non-null message leaves the stored record
  // untouched and reports no error.
  if (fetched.size() != 1 || !fetched.front()) return {};
  ImapMessageIntake(account, neighbours).ProcessMsg(fetched, where->folder, OpFetch, 1);

  // The record that was there already: the intake kept its old fields.
  const MCOIMAPMessage& server = *fetched.front();
  // This second record only carries the server's header details over to `message`; it is built
  // from the same fetched object that went through the intake, so no second request is made.
  const LightModelPtr fresh = ImapRecordBuilder::recordFor(server, account.modelAccount(), account.PrefUseSenderdate());
  const DetailPtr detail = fresh ? fresh->_realExt() : nullptr;
  if (!detail) return {};
  MessageStore& store = account.messages();
  store.rows().UpdateHeaderFields(message, *detail);
  // Bits outside the known mask are dropped before they reach the record. The flags go to the
  // folder the uid came from, the only one the server was asked about.
  const qint64 flags = qint64(server.flags() & kMCOMessageFlagsKnown);
  if (message->SetFolderFlags(where->folder->rowid(), flags)) store.rows().UpdateMessageForFolderUid(message);
  return {};
}

// Unlike DownloadMessage, which silently skips a message it cannot locate, this treats a missing
// server copy as an error. `error` may be null, so each failure path checks it before writing.
std::optional<QByteArray> FetchRfc(MCOIMAPSession& session, const LightModelPtr& message, Error* error) {
  const auto where = locate(message, true);
  if (!where) {
    if (error) *error = Error(kSkylarkErrorDomain, 30000, QStringLiteral("The message has no copy on the server"));
    return std::nullopt;
  }
  QByteArray data;
  // IMAP uids are 32-bit and locate() lets only positive ones through, so the narrowing keeps the
  // value.
  if (Error e = session.fetchMessageByUID(where->folder->name(), uint32_t(where->uid), &data)) {
    if (error) *error = e;
    return std::nullopt;
  }
  // A fetch that succeeds with no bytes counts as a failure, so a returned value is never empty.
  if (data.isEmpty()) {
    if (error) *error = Error(kSkylarkErrorDomain, 30000, QStringLiteral("The server sent no message"));
    return std::nullopt;
  }
  return data;
}

}  // namespace skylark::ImapMessageRefetch
