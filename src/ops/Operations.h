// The operation history: every change made to messages is a record here, stored in the table
// Operation, listed newest first for the history window, and (except marks) undoable through the
// undo stack. Undo cancels a record still pending or running and reverts a completed one; the
// revert records the inverse, which the stack files as the redo entry. Records left to be
// carried out (scheduled, failed) are redone per account by its update timer and when the
// network comes back: the same record again, one run at a time, the back end skipping what
// already reached the server.
//
// Status changes go through one transition table, so a cancel can't land on a finished record
// and a late "completed" can't overwrite a cancel: a cancel that arrives after the server work
// was done reverts what was done.
//
// The history is loaded before any account starts its connections; a record's messages are
// found once its account has loaded.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

#include "accounts/OpModel.h"
#include "ops/OperationStore.h"
#include "ops/OpsPorts.h"
#include "ops/UndoStack.h"

namespace skylark {

class AccountModel;
class AccountOperations;
class Clock;
class DbQuill;
class TransferRunner;

class Operations final : public OperationsPort, public std::enable_shared_from_this<Operations> {
 public:
  static std::shared_ptr<Operations> create(std::shared_ptr<DbQuill> db, std::shared_ptr<UndoStack> undo,
                                            std::shared_ptr<OpsListPort> list = {}, std::shared_ptr<Clock> clock = {});
  // The program's history (none until the controller made it).
  static std::shared_ptr<Operations> sharedOperations();
  static void setShared(const InstallKey& key, std::shared_ptr<Operations> history);

  // Loads the stored records (synchronously) and sets ready; installs itself as the records'
  // port. Before it nothing is stored, undone or redone.
  void Initialize();
  // The same over the database given (the program's Local.db, opened after the history was made).
  void Initialize(std::shared_ptr<DbQuill> db);
  bool ready() const { return ready_.load(); }

  // ---- Recording ----
  // A new pending record, not recorded.
  OpModelPtr CreateOpType(qint64 type, const QList<OpFoldersMessagesPtr>& sets, qint64 mark, const FolderPtr& folder,
                          const FolderPtr& folderTo, bool synch) const;
  // The record stored, listed and (unless a mark, or `undoable` false) registered for undo; none
  // for no sets. Before ready the record is answered unrecorded (idx 0). A caller that files its
  // records itself (a rule run's one entry, or none) passes `undoable` false. `ruleIdx`: the rule
  // whose run it is, stored with the record (a restored record is still the rule's).
  OpModelPtr AddOperation(qint64 type, const QList<OpFoldersMessagesPtr>& sets, qint64 mark, const FolderPtr& folder,
                          const FolderPtr& folderTo, bool synch, bool undoable = true, qint64 ruleIdx = 0);

  // ---- Undo and redo ----
  // The undo stack's action: cancels a pending or running record, reverts a completed one.
  UndoOutcome Undo(const OpModelPtr& op);
  // The account's scheduled and failed records, oldest first, each once at a time.
  void RedoOperations(const std::shared_ptr<AccountModel>& account);

  // ---- Progress, from the back ends ----
  bool UpdateOpStatus(const OpModelPtr& op, qint64 status) override;
  bool UpdatePartiaCount(const OpModelPtr& op, qint64 count);
  // The record's progress written now, past the interval that spaces progress writes, and waited
  // for: called from a pool operation before a server step that must not repeat after a kill.
  void SaveProgressNow(const OpModelPtr& op);
  // Whether `to` may follow `from`.
  static bool allowedTransition(qint64 from, qint64 to);

  // ---- The accounts' side ----
  bool RevertOp(const OpModelPtr& op) override;
  void RedoOp(const OpModelPtr& op) override;
  // The engine of one account (made on first use).
  std::shared_ptr<AccountOperations> accountOperations(const std::shared_ptr<AccountModel>& account);
  // Moves and copies to another account (made on first use, IMAP ends built in).
  std::shared_ptr<TransferRunner> transfers();
  // The folder's UIDVALIDITY changed: records waiting on its old uids fail.
  void UidValidityChanged(const FolderPtr& folder);
  // Messages that left elsewhere (a sync found them gone): undo entries that only act on them go.
  void MessagesRemovedElsewhere(const QList<LightModelPtr>& records);

  // ---- The list, for the history window (newest first) ----
  QList<OpModelPtr> data() const;
  qsizetype numberOfRows() const;
  OpModelPtr recordAtRow(qsizetype row) const;
  OpModelPtr recordForIdx(qint64 idx) const;
  enum class TableChange { Inserted, Reloaded, Reset };
  using TableListener = std::function<void(TableChange, qsizetype row)>;
  // Each listener is called on the main thread after each change (row 0 for an insert, the
  // record's row for a reload) until removed by the token it was given.
  int addTableListener(TableListener listener);
  void removeTableListener(int token);
  // Empties the list and the table; ids go on growing.
  void CleanAll();
  // The records the history window's clearing would delete: completed, cancelled and reverted.
  qsizetype finishedCount() const;
  static bool isFinished(qint64 status);
  // Deletes the finished records from the list, the undo stack and the table (one transaction on
  // the store's queue); what is still to be carried out stays. Answers how many left the list.
  qsizetype CleanFinished();

  const std::shared_ptr<UndoStack>& undoStack() const { return undo_; }
  const std::shared_ptr<OpsListPort>& list() const { return list_; }
  OperationStore& store() { return store_; }

 private:
  Operations(std::shared_ptr<DbQuill> db, std::shared_ptr<UndoStack> undo, std::shared_ptr<OpsListPort> list,
             std::shared_ptr<Clock> clock);
  void tableChanged(TableChange change, const OpModelPtr& op);
  void finished(const OpModelPtr& op);
  void trimLocked();

  std::atomic<bool> ready_{false};
  OperationStore store_;
  std::shared_ptr<UndoStack> undo_;
  std::shared_ptr<OpsListPort> list_;
  mutable std::mutex mutex_;
  QList<OpModelPtr> data_;  // newest first
  QHash<qint64, OpModelPtr> byIdx_;
  QSet<qint64> inFlight_;  // redone and not ended yet
  std::mutex transitionMutex_;
  std::mutex accountsMutex_;
  QHash<const AccountModel*, std::shared_ptr<AccountOperations>> accounts_;
  std::shared_ptr<TransferRunner> transfers_;
  QList<std::pair<int, TableListener>> listeners_;
  int nextListener_ = 1;
};

}  // namespace skylark
