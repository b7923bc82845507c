// The server copies of the user's outgoing mail: the copy of a sent message in Sent and the
// draft copy in Drafts, on a session the caller holds. Every upload is recorded in the outbox
// before it is sent, and an upload that may have happened is looked for by Message-ID before it
// is repeated, so re-runs and later retries never leave two copies. A draft is uploaded before
// the copy it replaces is removed, and a copy is removed only after its Message-ID was checked.
#pragma once

#include <QByteArray>
#include <functional>
#include <QList>
#include <QString>

#include "accounts/AccountReferences.h"
#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapSyncAccount.h"
#include "core/Result.h"

namespace skylark {

class MCOIMAPSession;

// What the outbox store keeps of one local message's server copies.
struct ImapLocalCopies {
  QString draftMessageId;         // Message-ID of the draft copy on the server ("" none)
  qint64 uidDraft = 0;            // its uid in Drafts (0 unknown)
  qint64 appendedDraft = 0;       // draft uploads done
  QString pendingDraftMessageId;  // an upload of this id was sent and may be on the server
  QString sentCopyMessageId;      // an upload of this id to Sent was sent and may be there
  qint64 uidPostSend = 0;         // uid of the copy in Sent (0 unknown)
  qint64 appendedPostSend = 0;    // completed post-send passes
};

// The outbox store of local messages (it writes each value to the row, then to the detail).
class ImapOutbox {
 public:
  virtual ~ImapOutbox() = default;
  virtual ImapLocalCopies copies(const LightModelPtr& local) = 0;
  // The message as the builder makes it (Bcc visible, additional headers, text only for plain
  // messages); empty when it cannot be built.
  virtual QByteArray DataForLm(const LightModelPtr& local, const AccountNameMail* identity) = 0;
  // The send plug-ins' pass over the sent copy; empty when one refused it.
  virtual QByteArray DataFromPlugins(const LightModelPtr& /*local*/, const QByteArray& data) { return data; }
  // Each false when the row could not be written.
  virtual bool UpdateLocalMessageIdDb(const LightModelPtr& local, const QString& messageId) = 0;
  virtual bool UpdateLocalDraftCopy(const LightModelPtr& local, const QString& messageId, qint64 uidDraft) = 0;
  virtual bool UpdateLocalDraftPending(const LightModelPtr& local, const QString& messageId) = 0;
  virtual bool UpdateLocalAppendedDraftDb(const LightModelPtr& local, qint64 appended) = 0;
  virtual bool UpdateLocalSentCopyStarted(const LightModelPtr& local, const QString& messageId) = 0;
  virtual bool UpdateLocalAppendedPostSendDb(const LightModelPtr& local, qint64 uidPostSend, qint64 appended) = 0;
};

// The neighbours a finished send touches. Every call defaults to nothing.
class ImapSendNeighbours {
 public:
  virtual ~ImapSendNeighbours() = default;
  // The sent local message leaves the message list.
  virtual void RemoveLayoutMessages(const QList<LightModelPtr>& /*messages*/) {}
  // The answered or forwarded message's conversation shows the sent message when it is the one
  // selected.
  virtual void ShowSentInConversation(const LightModelPtr& /*replied*/) {}
};

class ImapSentDrafts {
 public:
  ImapSentDrafts(ImapSyncAccount& account, ImapOutbox& outbox, ImapSendNeighbours& neighbours, ImapFolderCheck& check)
      : account_(account), outbox_(outbox), neighbours_(neighbours), check_(check) {}

  // The server work after a send: the copy in Sent (when the identity keeps copies and no pass
  // has completed yet), the draft copy's removal, the refreshes. `ret` 1 when the copy is in Sent
  // or none was wanted; an error only for a failed upload or lookup (worth a re-run, which looks
  // for the copy first). Refresh failures are logged, never returned.
  Result PostSend(MCOIMAPSession& session, const AccountNameMail& identity, const LightModelPtr& local,
                  const LightModelPtr& replied);
  // Uploads the draft under `messageId` (one id per save, so a re-run finds its own upload), then
  // removes the copy it replaces. `ret` 1 when the new copy is on the server.
  Result SaveDraft(MCOIMAPSession& session, const LightModelPtr& local, const QString& messageId);
  // Removes the draft copy (and an upload that may have happened). `ret` 1 when one was removed.
  Result DeleteDraft(MCOIMAPSession& session, const LightModelPtr& local);

  // The uids in the folder whose message has exactly this Message-ID (the server's search checked
  // against each message's header). At most `limit` are looked at.
  static Error FindByMessageId(MCOIMAPSession& session, const FolderPtr& folder, const QString& messageId,
                               QList<qint64>* uids, int limit = 50);
  // Flags the copy \Deleted and expunges just its uid (with UIDPLUS; without, it stays flagged):
  // the uid when its message has the id, else what a search by the id finds. `ret` the number
  // removed.
  static Result DeleteCopy(MCOIMAPSession& session, const FolderPtr& folder, const QString& messageId, qint64 uid);

 private:
  FolderPtr standardFolder(qint64 code) const;
  void refresh(MCOIMAPSession& session, const FolderPtr& folder, int mode, const QString& what);
  // Puts the copy into the folder once: when `mayBeThere` (an earlier run sent it) it is looked
  // for by Message-ID first; else `record` must succeed before the APPEND. `ret` 1 with the uid
  // (0 when unknown) when the copy is there; an error (logged) when `build` made nothing.
  Result appendOnce(MCOIMAPSession& session, const FolderPtr& folder, const QString& messageId, bool mayBeThere,
                    const std::function<QByteArray()>& build, const std::function<bool()>& record,
                    const QString& failure, qint64* uid);
  Result removeDraftCopies(MCOIMAPSession& session, const FolderPtr& drafts, const LightModelPtr& local);

  ImapSyncAccount& account_;
  ImapOutbox& outbox_;
  ImapSendNeighbours& neighbours_;
  ImapFolderCheck& check_;
};

}  // namespace skylark
