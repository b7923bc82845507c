// The POP3 account object: an AccountModelPop whose Inbox fills from the server's maildrop. The
// program installs it once at start (`PopAccount::Install(key, neighbours)`, from the
// composition root, before the account registry loads). Its eight folders live only here; its
// passes run one at a time on its own queue, its messages' bytes in its Rfc folder.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "backends/pop_local/PopNeighbours.h"
#include "backends/pop_local/PopRebuild.h"
#include "platform/foundation/InstallKey.h"

namespace skylark {

class DispatchTimer;
class PopMessageFiles;
class SerialQueue;

// What one pass did, for the log line and the tests.
struct PopPassReport {
  int listed = 0, known = 0, downloaded = 0, deleted = 0, parked = 0, failed = 0;
  int refetched = 0;  // files of stored messages found missing, fetched again by their id
  Error error;  // the listing's, or the link's when it broke during the pass
};

class PopAccount : public AccountModelPop {
 public:
  static void Install(const InstallKey& key, std::shared_ptr<PopNeighbours> neighbours);
  static void Uninstall(const InstallKey& key);

  explicit PopAccount(std::shared_ptr<PopNeighbours> neighbours);
  ~PopAccount() override;

  // ---- Store ----
  void CreateDirs() override;  // the base's, then the Rfc folder
  std::shared_ptr<PopFileStore> popFiles() override;
  std::shared_ptr<PopMessageFiles> files() const;
  std::optional<QByteArray> GetRfcLm(const LightModel& lm) override;

  // ---- Folders ----
  void UpdateAccFolders() override;  // the eight POP folders, made once per store
  FolderPtr CreateFolder(const QString& name, const FolderPtr& parent) override;
  // A user folder's rename carries its sub-folders along; the messages' property lists are
  // rewritten afterwards on the account's queue (flushFiles waits for them).
  bool UpdateFolder(const FolderPtr& folder, const QString& name) override;
  // Deletes the folder and its sub-folders; a message no other folder holds goes to Trash.
  bool DeleteFolder(const FolderPtr& folder) override;
  void flushFiles();

  // ---- Update cycle ----
  void StartUpdate() override;  // the inbox timer (`inboxRefreshTimex`, 60 s for 0 or less; first tick at once)
  void StopUpdate();
  // One check, waited for on the account's queue: passes until one stores nothing new. Never on
  // the main thread. Answers the last pass's report.
  PopPassReport UpdatePop();
  // The user's check: the Inbox's is a check as the timer's; every folder is recounted.
  void RefreshMails(const FolderPtr& folder) override;
  // The passes of the last check, summed, and how many checks ended since the start.
  PopPassReport lastCheck() const;
  quint64 checks() const { return checks_.load(); }

  // ---- Deletion for good ----
  // Records the messages' tombstones and deletes them here at once (on the account's store
  // queue, without waiting); their server copies go at the end of the next pass.
  void CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) override;
  // Waits until the deletions asked for so far are done here (tests, quit).
  void flushDeletions();

  // ---- Sent copies (the outbox's send worker; never the main thread) ----
  // Stores a sent message's bytes in "Sent Mail" under its Message-ID. Ok only once the store
  // listed the record and its file is in place; otherwise the error, and the caller tries again.
  // `stored` gets the new record (none when an earlier try had stored it).
  Error storeSentCopy(const QByteArray& bytes, const QString& messageId, LightModelPtr* stored = nullptr);
  // Whether "Sent Mail" holds a message of that Message-ID.
  bool holdsSentCopy(const QString& messageId);

  // ---- Operations: POP folders live here only, so each completes in the store ----
  void CopyMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void MoveMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void DeleteMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void MarkMessagesOp(const OpModelPtr& op) override;
  // Rule actions: the local records were changed when the action was prepared.
  bool MarkRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool CopyRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool MoveRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool DeleteRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;

  // ---- Rebuild from the message files ----
  // Starts the rebuild on the account's rebuild queue and returns at once; `done` gets its
  // report there. A second call while one runs does nothing but report that (`ran` false).
  // While it runs, and while its journal stands, no pass downloads or deletes on the server.
  void LaunchRebuild(std::function<void(const PopRebuildReport&)> done = {});
  // The same, waited for (never on the main thread).
  PopRebuildReport Rebuild();
  bool rebuilding() const { return rebuilding_.load(); }
  // What the rebuild's sheet reads; the numbers of the last rebuild once it has ended.
  std::shared_ptr<PopRebuildProgress> rebuildProgress() const { return rebuildProgress_; }
  // The report of the last rebuild that ran (empty before one).
  PopRebuildReport lastRebuild() const;
  // Writes the metadata file of each of these rows from its record in memory: the files a
  // recovery placed from the staging folder come without one.
  void writeMetaOf(const QList<qint64>& rowids);

  const std::shared_ptr<PopNeighbours>& neighbours() const { return neighbours_; }
  // A stored message whose ledger row could not be written (server id → row id): the next pass
  // writes the row before it downloads, and until then never fetches that message again.
  void keepUnrecorded(const QString& uidl, qint64 rowid);

 private:
  PopRebuildReport rebuildHere();
  friend class PopDownload;
  PopPassReport UpdatePopHere();  // on the update queue
  void recoverOnce();
  void completeHere(const OpModelPtr& op);
  qint64 now() const;
  // Stored messages whose record is here and whose file is not (id → row id), found after a
  // pass that did not end; each pass fetches those the server still lists.
  QHash<QString, qint64> lostFiles() const;
  void fileFound(const QString& uidl);
  QHash<QString, qint64> unrecorded() const;
  void recorded(const QString& uidl);
  void rewritePropertyLists(const QList<LightModelPtr>& messages);

  const std::shared_ptr<PopNeighbours> neighbours_;
  const std::shared_ptr<SerialQueue> updateQueue_, localQueue_, rebuildQueue_;
  const std::shared_ptr<PopRebuildProgress> rebuildProgress_;
  std::atomic<bool> rebuilding_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<PopMessageFiles> files_;
  std::shared_ptr<DispatchTimer> inboxTimer_;
  PopPassReport lastCheck_;
  PopRebuildReport lastRebuild_;
  QHash<QString, qint64> lostFiles_;
  QHash<QString, qint64> unrecorded_;
  std::atomic<bool> recovered_{false};
  std::atomic<bool> checkAfterLoad_{false};
  std::atomic<quint64> checks_{0};
};

}  // namespace skylark
