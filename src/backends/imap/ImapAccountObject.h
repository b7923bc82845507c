// The IMAP account object: an AccountModelImap whose hooks run the IMAP back end. The program
// installs it once at start (`ImapAccountObject::Install(key, neighbours)`, from the composition root, before the account registry loads),
// so every IMAP account the registry makes from then on syncs through its own back end; the
// account layer itself never includes the back ends.
//
// With the connections started it keeps the update cycle going on queues of its own (so a long
// IDLE or an older-mail fetch never holds a shared worker): IDLE runs one after another, the
// inbox and all-folders polls at the account's intervals, and older mail until every folder is
// complete.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <atomic>
#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "backends/imap/ImapOperationNeighbours.h"
#include "backends/imap/ImapSyncAccount.h"

namespace skylark {

class DispatchTimer;
class SerialQueue;
class ImapAccountBackend;
class ImapMessageOperations;
class ImapRuleActions;

class ImapAccountObject : public AccountModelImap {
 public:
  // What the back ends of the accounts made from now on tell the neighbours. Both are made by the
  // composition root (AppComposition); a missing one is logged as an error when the back end
  // starts, never silently replaced.
  struct Neighbours {
    std::shared_ptr<ImapSyncNeighbours> sync;
    std::shared_ptr<ImapOperationNeighbours> operations;
  };
  // Makes this the class of IMAP accounts; Uninstall goes back to the plain class.
  static void Install(const InstallKey& key, Neighbours neighbours);
  static void Uninstall(const InstallKey& key);

  explicit ImapAccountObject(Neighbours neighbours);
  ~ImapAccountObject() override;

  // None until the connections started with the store open.
  std::shared_ptr<ImapAccountBackend> backend() const;
  std::shared_ptr<ImapMessageOperations> operations() const;

  // ---- Connection start and update cycle ----
  void StartConnections() override;  // the base, then the back end (once)
  void UpdateAccFolders() override;  // the password check, then the folder list
  Error FirstRoundFetch() override;  // the inbox's first rows
  void StartFetch() override;        // older mail until complete, on the fetch queue
  void StartUpdate() override;       // the redo timer, then the IDLE and poll timers
  void CloseForSleep() override;     // ends a running IDLE, then closes the store
  void StopUpdate();                 // the timers stop (disabling, removal, quit)
  bool fetching() const { return fetching_; }     // the older-mail fetch is running
  qint64 fetchRuns() const { return fetchRuns_; }  // how often it ran since the object was made

  // ---- Folders on the server (each waits for the server: never called on the main thread) ----
  FolderPtr CreateFolder(const QString& name, const FolderPtr& parent) override;
  bool UpdateFolder(const FolderPtr& folder, const QString& name) override;
  bool DeleteFolder(const FolderPtr& folder) override;

  // ---- Operations and rule actions ----
  void CopyMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void MoveMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void DeleteMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void OperationsTogether(const QList<OpModelPtr>& ops) override;
  void MarkMessagesOp(const OpModelPtr& op) override;
  void CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) override;
  bool MarkRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool CopyRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool MoveRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool DeleteRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool TransfersRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;

 private:
  void idleTick();
  std::shared_ptr<ImapRuleActions> rules() const;
  // A recorded operation with no back end to carry it: it ends as on a network that is down.
  void unreachable(const OpModelPtr& op);
  void carry(const OpModelPtr& op, void (ImapMessageOperations::*hook)(const OpModelPtr&));

  const Neighbours neighbours_;
  mutable std::mutex mutex_;
  std::shared_ptr<ImapAccountBackend> backend_;
  std::shared_ptr<ImapMessageOperations> operations_;
  std::shared_ptr<ImapRuleActions> rules_;
  std::shared_ptr<SerialQueue> idleQueue_, inboxQueue_, foldersQueue_, fetchQueue_;
  std::shared_ptr<DispatchTimer> idleTimer_, inboxTimer_, foldersTimer_;
  std::atomic<bool> fetching_{false};
  std::atomic<bool> fetchAgain_{false};  // asked again while running
  std::atomic<qint64> fetchRuns_{0};
};

}  // namespace skylark
