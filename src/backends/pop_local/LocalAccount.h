// The account whose mail is kept only here: its six folders, its messages and their operations
// live in the account's store and nowhere else, so every operation completes at once and nothing
// is fetched. The program installs it once at start (`LocalAccount::Install(key, neighbours)`,
// from the composition root, before the account registry loads).
//
// The folder and operation hooks here are shared with the POP account, whose folders also exist
// only in its store: the static functions take the account they work on.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "accounts/AccountModel.h"
#include "backends/pop_local/LocalImport.h"
#include "backends/pop_local/PopNeighbours.h"
#include "platform/foundation/InstallKey.h"

namespace skylark {

class SerialQueue;

// One standard folder of a store-only account's set.
struct StoreFolderTemplate {
  const char* name;
  qint64 code;
  bool selectable;
};

class LocalAccount : public AccountModelLocal {
 public:
  static void Install(const InstallKey& key, std::shared_ptr<PopNeighbours> neighbours);
  static void Uninstall(const InstallKey& key);

  explicit LocalAccount(std::shared_ptr<PopNeighbours> neighbours);

  // ---- Folders ----
  void UpdateAccFolders() override;  // the six local folders, made once per store
  FolderPtr CreateFolder(const QString& name, const FolderPtr& parent) override;
  bool UpdateFolder(const FolderPtr& folder, const QString& name) override;
  bool DeleteFolder(const FolderPtr& folder) override;

  // ---- Store ----
  // The message's bytes as they were stored (the store keeps a local message's raw source).
  std::optional<QByteArray> DataBasicForLm(const LightModelPtr& lm) override;

  // ---- Import ----
  // A dropped message's bytes, stored once (a second drop of the same message adds nothing).
  bool ImportData(const QByteArray& data, const FolderPtr& folder) override;
  // Message files, mbox files and folder trees into `target` (null: the Inbox, or the folder a
  // chosen "X.mbox" names), on a background queue; the progress in a view of `port`, `done` on
  // the main thread with what became of it.
  void ImportPaths(const QStringList& paths, const FolderPtr& target, std::shared_ptr<ImportProgressPort> port,
                   std::function<void(const ImportSummary&)> done);

  // ---- Nothing on the network ----
  void StartUpdate() override {}
  void StartFetch() override {}
  void RefreshMails(const FolderPtr& folder) override;  // recounts only

  // ---- Operations: complete in the store at once ----
  void CopyMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void MoveMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void DeleteMessagesToFolderOpSingle(const OpModelPtr& op) override;
  void MarkMessagesOp(const OpModelPtr& op) override;
  // Only what no other folder claims leaves the store (on the account's queue, without waiting).
  void CompletelyDeleteMessagesNewCall(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder) override;
  void flushDeletions();

  // ---- Rule actions: the local records were changed when the action was prepared ----
  bool MarkRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool CopyRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool MoveRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;
  bool DeleteRule(const std::shared_ptr<CTCoreAccountBase>& connection, const ActionPrepareModel& prepared) override;

  const std::shared_ptr<PopNeighbours>& neighbours() const { return neighbours_; }

  // ---- Shared with the POP account ----
  // The standard set made once per store, then bound again; every real folder file-system.
  static void MakeStandardFolders(AccountModel& account, const StoreFolderTemplate* set, size_t count);
  // The parent's name counts as a prefix only up to a "/" ("ProjectsX" under "Projects" is
  // "Projects/ProjectsX"); an existing folder of the full name is answered as it is.
  static FolderPtr CreateFolderIn(AccountModel& account, const QString& name, const FolderPtr& parent);
  // The folder and every folder whose name goes on past its own at a "/".
  static QList<FolderPtr> FolderTree(const AccountModel& account, const FolderPtr& folder);
  // A user folder renamed with its whole sub-tree, each row written; `touched` gets the
  // messages of the tree (their property lists name the old paths). False, with nothing
  // changed, for a standard folder, a name taken, or a name inside the folder's own tree.
  static bool RenameFolderTree(AccountModel& account, const FolderPtr& folder, const QString& name,
                               QList<LightModelPtr>* touched);
  // The folder and its sub-tree removed, deepest first, rows and all; a message only the tree
  // held goes to Trash, the others lose the tree's entries. `touched` gets every such message.
  static bool DeleteFolderTree(AccountModel& account, const FolderPtr& folder, QList<LightModelPtr>* touched);
  // An operation with no server part: every message counted as done, so its undo inverts all.
  static void CompleteAtOnce(AccountModel& account, const OpModelPtr& op);
  // The folders an operation changed, recounted on `queue` (a folder of 10,000 is no work for the
  // main thread), then the counts' neighbour told.
  static void RecountAfter(const OpModelPtr& op, const std::shared_ptr<SerialQueue>& queue,
                           const std::shared_ptr<PopNeighbours>& neighbours);
  // The messages of a permanent deletion that no folder but `folder` claims.
  static QList<LightModelPtr> Unclaimed(const QMap<qint64, LightModelPtr>& messages, const FolderPtr& folder);
  // The four plain rule hooks: each operation of the kind completed.
  static bool CompleteRuleOps(const QList<OpModelPtr>& ops);

 private:
  void completeHere(const OpModelPtr& op);

  const std::shared_ptr<PopNeighbours> neighbours_;
  const std::shared_ptr<SerialQueue> localQueue_;
};

}  // namespace skylark
