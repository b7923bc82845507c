// The account-wide passes of the IMAP sync on a session the caller holds: the check after an
// IDLE notice (with Gmail's rule that new inbox mail makes every folder be checked), the pass
// over all folders (inbox last), and one older-mail pass (inbox first, one bunch per folder,
// bunches growing per folder). Nothing here sleeps: pacing is the pool's priorities.
#pragma once

#include <QHash>

#include <mutex>

#include "backends/imap/ImapFolderCheck.h"
#include "backends/imap/ImapOlderFetch.h"

namespace skylark {

class ImapAccountSync {
 public:
  ImapAccountSync(ImapSyncAccount& account, ImapSyncNeighbours& neighbours)
      : account_(account), hooks_(account, neighbours), attachments_(account, hooks_), bodies_(account, hooks_, attachments_),
        check_(account, neighbours), older_(account, neighbours) {
    check_.setBatchBodies(&bodies_);
    older_.setBatchBodies(&bodies_);
  }

  ImapFolderCheck& check() { return check_; }
  ImapOlderFetch& older() { return older_; }
  ImapBodyFetch& bodies() { return bodies_; }

  // Checks the folder in mode 0; with `checkOthers`, new inbox mail of a Gmail account makes
  // every other folder be checked too, stopping at the first failure. None on success.
  std::optional<Result> CheckUpdates(MCOIMAPSession& session, const FolderPtr& folder, bool checkOthers);
  // Every folder but the inbox, then the inbox; failures of the others are logged and passed
  // over, but for a server that stopped answering, which ends the pass with that folder's result.
  // The inbox check's result when it failed, else none.
  std::optional<Result> CheckAll(MCOIMAPSession& session, int mode);
  // One bunch of every folder not yet complete, the inbox first. The last error, or none; the
  // folders after a failed one are still fetched, unless the server stopped answering. `moved`
  // tells whether any folder got further (rows stored, read lower down, or complete).
  std::optional<Error> FetchPass(MCOIMAPSession& session, bool* moved = nullptr);
  // Every folder of the account carries the completely-fetched marker.
  bool AllFetched();

 private:
  qint64 nextBunch(const FolderPtr& folder);

  // The batches' own body fetch tells the sync's neighbours what it stored.
  class BodyHooks final : public ImapContentHooks {
   public:
    BodyHooks(ImapSyncAccount& account, ImapSyncNeighbours& neighbours) : account_(account), neighbours_(neighbours) {}
    bool downloadAttachments() const override { return account_.downloadAttachments(); }
    void ReloadMessagesBody(const QList<LightModelPtr>& messages) override { neighbours_.ReloadMessagesBody(messages); }
    void ReloadMessagesAttachment(const QList<LightModelPtr>& messages) override { neighbours_.ReloadMessages(messages); }

   private:
    ImapSyncAccount& account_;
    ImapSyncNeighbours& neighbours_;
  };

  ImapSyncAccount& account_;
  BodyHooks hooks_;
  ImapAttachments attachments_;
  ImapBodyFetch bodies_;
  ImapFolderCheck check_;
  ImapOlderFetch older_;
  std::mutex mutex_;
  QHash<qint64, qint64> bunchesDone_;  // folder row id -> bunches fetched this run
};

}  // namespace skylark
