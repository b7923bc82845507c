// The IMAP back end of one account object on the account's connection pool: the sync's view of
// the account, and the pool operations of the update cycle (first round, folder list, queued
// folder checks, the fast update after IDLE, the inbox and all-folders polls, the older-mail
// passes, one IDLE run). Older mail runs as a chain of lowest-priority passes, so any other work
// waiting for the pool goes first; nothing waits on a clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "backends/imap/ImapAccountSync.h"
#include "backends/imap/ImapFolderList.h"
#include "backends/imap/ImapIdle.h"

namespace skylark {

class ImapMessageOperations;

class ImapAccountBackend : public ImapSyncAccount, public ImapFolderRegistry {
 public:
  // The account's store must be open. `neighbours` may be null (nothing reacts).
  // `neighbours` from the composition root; none (tests of the back end alone) is logged.
  ImapAccountBackend(const AccountModelPtr& account, std::shared_ptr<ImapSyncNeighbours> neighbours);

  // ---- ImapSyncAccount ----
  AccountPtr modelAccount() override { return account_.lock(); }
  MessageStore& messages() override { return *messages_; }
  QList<FolderPtr> Folders() override;
  bool GoOn() const override;
  bool firstRound() const override;
  bool downloadAttachments() const override;
  qint64 fetchChoose() const override;
  double fetchTime() const override;
  bool isUnreadingByUser(qint64 rowid) const override;
  bool isStarringByUser(qint64 rowid) const override;
  void addInError(const Error& cause) override;
  void resetInError() override;
  void directlyInError(const Error& cause) override;
  void FolderNeedsFetch(const FolderPtr& folder) override;
  // Through the operations' direct store, on the pool connection that holds `session`.
  void MarkMessagesSpecific(const QList<LightModelPtr>& records, qint64 markCode, MCOIMAPSession& session) override;

  // The account's message operations, made after the back end (they carry its direct stores).
  void setOperations(std::weak_ptr<ImapMessageOperations> operations) { operations_ = std::move(operations); }

  // ---- ImapFolderRegistry ----
  QList<FolderPtr> serverFolders() override;
  void addFolder(const FolderPtr& folder) override;
  void removeFolder(const FolderPtr& folder) override;
  void foldersGone(const QList<FolderPtr>& folders) override;

  // ---- Pool operations (each waits unless said otherwise; the final error, or none) ----
  Error UpdateAccFolders();                 // "FOLDER_LIST"
  Error FirstRoundFetch();                  // the INBOX check at very high priority
  // A "CHECK_FOLDER" operation; with `blocking` NO it returns at once. The completion runs
  // exactly once however the check ends, with its final error: after its last run, or at once
  // when it never runs (no pool, a refused password, a cancel, a stop). No folder: nothing to
  // check, the completion runs with no error.
  Error CheckFolder(const FolderPtr& folder, int mode, int priority, bool blocking,
                    std::function<void(const Error&)> completion = {});
  // The folder's check, mode 0, high priority, then the folder list (the user asks for what the
  // server has now); the check's error.
  Error RefreshMails(const FolderPtr& folder);
  Error FastUpdate();                        // "CHECK_UPDATES": the inbox, Gmail's rule on
  Error InboxPoll();                         // the inbox, normal priority
  Error FoldersPoll();                       // the folder list, then "CHECK_ALL", low priority
  // "FETCH_FOLDER" passes, one after another at very low priority, until every folder is
  // complete or the account may not talk to its server; the last pass's error.
  Error FetchUntilComplete();
  ImapIdle::Outcome Idlex();                 // "FOLDER_IDLE" on the pool's IDLE connection
  // Folder operations on the server, each a pool operation that waits for its answer (callers
  // run off the main thread). The create lists the folders again and answers the new folder
  // (null with `error` set when the server refused or the listing did not show it). The rename
  // moves the whole sub-tree to the new path, in memory and in the rows, and links the folder
  // under the parent its new path names. The delete removes the sub-tree, deepest first.
  FolderPtr CreateFolder(const QString& name, Error* error = nullptr);
  Error RenameFolder(const FolderPtr& folder, const QString& newName);
  Error DeleteFolder(const FolderPtr& folder);
  // Ends a running IDLE and returns once its run has returned and, the account being asleep,
  // its connection logged out (at most kSleepIdleBound): the caller holds the sleep delay lock
  // until then, so no IDLE outlives the store that closes next.
  void CloseForSleep();
  static constexpr std::chrono::milliseconds kSleepIdleBound{3000};
  // YES exactly while Idlex runs.
  bool idling() const;

  ImapAccountSync& sync() { return sync_; }

 private:
  using Work = std::function<std::optional<Error>(MCOIMAPSession&)>;
  // After a folder's full check: the extensions' file of its newest messages is written again.
  void savedForExtensions(const FolderPtr& folder);
  // `completion`, when given, runs exactly once with the final error (see CheckFolder).
  Error run(qint64 type, int priority, Work work, bool blocking = true, std::function<void(const Error&)> completion = {},
            bool idleConnection = false);
  FolderPtr inbox() const;
  QChar delimiter() const;
  // The folder list merged on the operation's own session; the sidebar told when it changed.
  FolderListOutcome listFolders(MCOIMAPSession& session);

  std::weak_ptr<AccountModel> account_;
  std::shared_ptr<ImapSyncNeighbours> neighbours_;
  std::weak_ptr<ImapMessageOperations> operations_;
  MessageStorePtr messages_;
  ImapAccountSync sync_;
  ImapIdle idle_;
  mutable std::mutex idleMutex_;
  std::condition_variable idleEnded_;
  int idleRuns_ = 0;
};

}  // namespace skylark
