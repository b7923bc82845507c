// The operation history: recording, undo, redo, the transition table and the history's list.
#include "ops/Operations.h"

#include <algorithm>

#include "accounts/AccountModel.h"
#include "core/LogSink.h"
#include "ops/AccountOperations.h"
#include "ops/Transfers.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

// Keeps the recorded operations in memory beside their table and leads each through its statuses.
// A new record takes an idx, is queued for the table, enters the list and, if undoable, the undo
// stack. Later status changes pass through UpdateOpStatus, which checks the step, stores it and
// has the listeners told on the main queue. Undo cancels or reverts a record, while redo sends it
// back to its account's engine or the transfer runner. Until Initialize has loaded the table, new
// operations are built but neither stored nor listed.
std::mutex sharedMutex;
// The function's static is made on first use, so it doesn't depend on the order in which globals
// are set up. Callers hold sharedMutex while they use the reference.
std::shared_ptr<Operations>& sharedSlot() {
  static std::shared_ptr<Operations> history;
  return history;
}

// The statuses that take a record out of the in-flight set. Scheduled is among them although its
// work isn't done: the record waits for another try, which RedoOperations would skip while the idx
// is still in the set.
bool isEnding(qint64 status) {
  return status == kOpStatusCompleted || status == kOpStatusFailed || status == kOpStatusCancelled ||
         status == kOpStatusReverted || status == kOpStatusScheduled;
}

}  // namespace

// A missing undo stack or list port is replaced here, so the undo stack can be used later without
// a check. The database may also come afterwards, through Initialize.
std::shared_ptr<Operations> Operations::create(std::shared_ptr<DbQuill> db, std::shared_ptr<UndoStack> undo,
                                               std::shared_ptr<OpsListPort> list, std::shared_ptr<Clock> clock) {
  return std::shared_ptr<Operations>(new Operations(std::move(db), undo ? std::move(undo) : UndoStack::create(),
                                                    list ? std::move(list) : std::make_shared<OpsListPort>(), std::move(clock)));
}

Operations::Operations(std::shared_ptr<DbQuill> db, std::shared_ptr<UndoStack> undo, std::shared_ptr<OpsListPort> list,
                       std::shared_ptr<Clock> clock)
    : store_(std::move(db), std::move(clock)), undo_(std::move(undo)), list_(std::move(list)) {}

std::shared_ptr<Operations> Operations::sharedOperations() {
  std::lock_guard l(sharedMutex);
  return sharedSlot();
}

void Operations::setShared(const InstallKey&, std::shared_ptr<Operations> history) {
  std::lock_guard l(sharedMutex);
  sharedSlot() = std::move(history);
}

// The ready check comes first so that a second call can't swap the database under writes already
// queued.
void Operations::Initialize(std::shared_ptr<DbQuill> db) {
  if (ready()) return;
  store_.setDatabase(std::move(db));
  Initialize();
}

void Operations::Initialize() {
  if (ready()) return;
  OperationStore::Loaded loaded = store_.Load();
  {
    std::lock_guard l(mutex_);
    data_ = std::move(loaded.records);
    for (const OpModelPtr& op : data_) byIdx_.insert(op->idx(), op);
  }
  // Raised only once the list and the id counter are filled. A record added earlier would take its
  // idx from a counter that doesn't yet know the stored rows.
  ready_.store(true);
  tableChanged(TableChange::Reset, nullptr);
}

// Only builds the record: no idx is taken, and nothing is stored, listed or put on the undo stack.
OpModelPtr Operations::CreateOpType(qint64 type, const QList<OpFoldersMessagesPtr>& sets, qint64 mark, const FolderPtr& folder,
                                    const FolderPtr& folderTo, bool synch) const {
  auto op = std::make_shared<OpModel>(type, folder, folderTo, mark);
  for (const OpFoldersMessagesPtr& s : sets) op->addFolderMessages(s);
  op->setSynch(synch);
  return op;
}

OpModelPtr Operations::AddOperation(qint64 type, const QList<OpFoldersMessagesPtr>& sets, qint64 mark, const FolderPtr& folder,
                                    const FolderPtr& folderTo, bool synch, bool undoable, qint64 ruleIdx) {
  if (sets.isEmpty()) return nullptr;
  OpModelPtr op = CreateOpType(type, sets, mark, folder, folderTo, synch);
  if (ruleIdx > 0) op->setRuleIdx(ruleIdx);
  // Before the load the caller still gets its record and can go on with it, but it has no row and
  // no undo entry.
  if (!ready()) return op;
  // The idx must be set before the insert is queued, which reads it later on another thread, and
  // before byIdx_ uses it as key.
  op->setIdx(store_.takeIdx());
  store_.insert(op);
  {
    std::lock_guard l(mutex_);
    data_.prepend(op);
    byIdx_.insert(op->idx(), op);
    trimLocked();
  }
  tableChanged(TableChange::Inserted, op);
  if (type != kOpTypeMark && undoable) {
    // The history owns the undo stack, so a strong pointer kept in the stack's action would hold
    // both alive for good.
    std::weak_ptr<Operations> weak = weak_from_this();
    undo_->registerUndo(
        this,
        [weak](const OpModelPtr& record) {
          const auto self = weak.lock();
          return self ? self->Undo(record) : UndoOutcome{false, QStringLiteral("The operation history is closed.")};
        },
        op, op->actionName());
  }
  return op;
}

UndoOutcome Operations::Undo(const OpModelPtr& op) {
  if (!ready() || !op) return {false, QStringLiteral("The operation history is not loaded yet.")};
  const QString name = op->actionName();
  if (op->isCancelable()) {
    // isCancelable was asked without the transition lock. If the executor completes the record in
    // between, the step from Completed to Cancelled is refused, and the switch reads the status
    // afresh.
    if (UpdateOpStatus(op, kOpStatusCancelled)) return {true, {}};
    // It ended meanwhile: a completed record is reverted below.
  }
  switch (op->status()) {
    case kOpStatusCompleted:
      // These two types are refused before a revert is tried, whatever they carried out.
      if (op->opType() == kOpTypeTransfer || op->opType() == kOpTypeClone)
        return {false, QStringLiteral("This operation cannot be undone: “%1”.").arg(name)};
      if (op->Revert()) return {true, {}};
      return {false, QStringLiteral("“%1” could not be undone: its messages are no longer where it put them.").arg(name)};
    case kOpStatusScheduled:
      return {false, QStringLiteral("“%1” is still waiting for the server and can't be undone now.").arg(name)};
    case kOpStatusFailed:
      return {false, QStringLiteral("“%1” failed on the server; there is nothing to undo.").arg(name)};
    default:
      return {false, QStringLiteral("“%1” was already undone.").arg(name)};
  }
}

void Operations::RedoOperations(const AccountModelPtr& account) {
  if (!ready() || !account) return;
  QList<OpModelPtr> snapshot = data();
  // The list is newest first, but the server must get the operations in the order they were given:
  // a move from A to B has to arrive before the later move of the same messages from B to C.
  std::sort(snapshot.begin(), snapshot.end(), [](const OpModelPtr& a, const OpModelPtr& b) { return a->idx() < b->idx(); });
  for (const OpModelPtr& op : snapshot) {
    if (!op->isScheduled() && !op->isRetryable()) continue;
    {
      std::lock_guard l(mutex_);
      // RedoOp puts the idx in this set and an ending status takes it out. Without the check, a
      // second call while the first try is still running would send the operation twice.
      if (inFlight_.contains(op->idx())) continue;
    }
    const AccountModelPtr acc = op->acc();
    if (acc && acc->isEqualToAccount(*account)) op->Redo();
  }
}

// Pending, Running, Completed, Reverted is one full path. Cancelled leads only to Reverted, so a
// late result from the executor can't revive a cancelled record. Failed may run again, nothing
// returns to Pending, and Reverted leads nowhere else.
bool Operations::allowedTransition(qint64 from, qint64 to) {
  if (from == to) return true;
  switch (to) {
    case kOpStatusRunning: return from == kOpStatusPending || from == kOpStatusScheduled || from == kOpStatusFailed;
    case kOpStatusCompleted: return from == kOpStatusRunning;
    case kOpStatusFailed:
    case kOpStatusScheduled:
      return from == kOpStatusRunning || from == kOpStatusPending || from == kOpStatusScheduled || from == kOpStatusFailed;
    case kOpStatusCancelled: return from == kOpStatusPending || from == kOpStatusRunning;
    case kOpStatusReverted: return from == kOpStatusCompleted || from == kOpStatusCancelled;
    default: return false;
  }
}

bool Operations::UpdateOpStatus(const OpModelPtr& op, qint64 status) {
  if (!op) return false;
  qint64 from = 0;
  bool allowed = false;
  {
    // Check and change are one step under the lock. Otherwise a cancel and a completion could both
    // see Running and both be let through.
    std::lock_guard l(transitionMutex_);
    from = op->status();
    allowed = allowedTransition(from, status);
    if (allowed) op->setStatus(status);
  }
  if (!allowed) {
    // The executor finished after the user cancelled: what it did is reverted, once.
    if (from == kOpStatusCancelled && status == kOpStatusCompleted) {
      std::weak_ptr<Operations> weak = weak_from_this();
      // The revert goes to the background so that the reporting thread doesn't wait for it. The
      // answer is still false, as the record was not completed.
      ConcurrentQueue::global(QueuePriority::Background)->async([op] { op->Revert(); });
    }
    return false;
  }
  // Repeating the current status succeeds, but nothing is written and no listener is told.
  if (from == status) return true;
  if (isEnding(status)) finished(op);
  if (!ready() || op->idx() == 0) return true;
  store_.updateStatus(op, status);
  tableChanged(TableChange::Reloaded, op);
  return true;
}

// The caller holds mutex_. The list may grow to 1200 records before the finished ones are cut to
// 1000, which spares a full scan at each insertion just past the limit.
void Operations::trimLocked() {
  // Read marks alone add a record each: the list keeps every unfinished record and the newest
  // finished ones, as the table does after the next load.
  if (data_.size() <= OperationStore::kFinishedKept + OperationStore::kFinishedKept / 5) return;
  qsizetype finished = 0;
  data_.removeIf([&](const OpModelPtr& op) {
    const qint64 s = op->status();
    if (s == kOpStatusPending || s == kOpStatusRunning || s == kOpStatusScheduled || s == kOpStatusFailed) return false;
    // The newest records stand at the front, so the first 1000 finished ones met are kept and the
    // older ones behind them go.
    if (++finished <= OperationStore::kFinishedKept) return false;
    byIdx_.remove(op->idx());
    return true;
  });
}

void Operations::finished(const OpModelPtr& op) {
  std::lock_guard l(mutex_);
  inFlight_.remove(op->idx());
}

bool Operations::UpdatePartiaCount(const OpModelPtr& op, qint64 count) {
  if (!op) return false;
  // The record takes the count even when nothing can be stored. False with a valid record means
  // only that it has no row to update.
  op->setPartialCount(count);
  if (!ready() || op->idx() == 0) return false;
  store_.updateProgress(op);
  tableChanged(TableChange::Reloaded, op);
  return true;
}

// Returns once the write has run, whereas UpdatePartiaCount may leave it for the next status
// change. The listeners are not told.
void Operations::SaveProgressNow(const OpModelPtr& op) {
  if (!op || !ready() || op->idx() == 0) return;
  store_.saveProgressNow(op);
}

std::shared_ptr<AccountOperations> Operations::accountOperations(const AccountModelPtr& account) {
  if (!account) return nullptr;
  std::lock_guard l(accountsMutex_);
  std::shared_ptr<AccountOperations>& slot = accounts_[account.get()];
  // The key is a bare address, which a new account may get after an old one is freed. The engine
  // holds its account weakly, so the comparison shows a stale slot and a fresh engine replaces it.
  if (!slot || slot->account() != account) slot = std::make_shared<AccountOperations>(account, shared_from_this(), list_);
  return slot;
}

bool Operations::RevertOp(const OpModelPtr& op) {
  const auto engine = accountOperations(op ? op->acc() : nullptr);
  return engine && engine->RevertOp(op);
}

std::shared_ptr<TransferRunner> Operations::transfers() {
  std::lock_guard l(accountsMutex_);
  // The runner is given a weak pointer, because the history owns the runner.
  if (!transfers_) transfers_ = std::make_shared<TransferRunner>(weak_from_this());
  return transfers_;
}

void Operations::RedoOp(const OpModelPtr& op) {
  const auto engine = accountOperations(op ? op->acc() : nullptr);
  if (!engine) return;
  {
    // Marked before the hand-over: the back end may finish at once, and finished must then find
    // the idx. In the other order the mark would be set after the end and keep the record from
    // later redos.
    std::lock_guard l(mutex_);
    if (op->idx() != 0) inFlight_.insert(op->idx());
  }
  // A transfer runs the same record again: what it stored is skipped, the target looked at first.
  if (op->opType() == kOpTypeTransfer || op->opType() == kOpTypeClone) return transfers()->Rerun(op);
  engine->RedoOp(op);
}

// A folder's uids hold only under one validity value, so a waiting operation could now reach other
// messages and is failed instead. The loop walks a copy because UpdateOpStatus takes the
// transition lock and mutex_ itself.
void Operations::UidValidityChanged(const FolderPtr& folder) {
  if (!folder) return;
  for (const OpModelPtr& op : data()) {
    if (op->status() != kOpStatusPending && op->status() != kOpStatusScheduled) continue;
    for (const OpFoldersMessagesPtr& s : op->opFolderMessages()) {
      const FolderPtr f = s->folder();
      if (f && f->isEqualToFolderModel(folder)) {
        UpdateOpStatus(op, kOpStatusFailed);
        break;
      }
    }
  }
}

void Operations::MessagesRemovedElsewhere(const QList<LightModelPtr>& records) {
  if (records.isEmpty()) return;
  // Row ids are numbered per account: a record is named by its account and its row, or a message
  // gone from one account would take the undo of another account's message with the same row.
  using Key = QPair<const void*, qint64>;
  auto keyOf = [](const LightModelPtr& m) { return Key(m->acc().get(), m->rowid()); };
  QSet<Key> gone;
  for (const LightModelPtr& m : records) {
    // A message that some folder still holds is not gone, and its undo entry stays.
    if (m && m->FolderUidsCount() == 0) gone.insert(keyOf(m));
  }
  if (gone.isEmpty()) return;
  std::weak_ptr<UndoStack> weak = undo_;
  MainQueue::shared()->runOrPost([weak, gone, keyOf] {
    const auto undo = weak.lock();
    if (!undo) return;
    undo->prune([&](const OpModelPtr& op) {
      const QList<LightModelPtr> messages = op->messages();
      // An entry is dropped only when all its messages are gone: with two of three removed it
      // stays. Null messages count as gone, and so does an empty list.
      return std::all_of(messages.begin(), messages.end(), [&](const LightModelPtr& m) { return !m || gone.contains(keyOf(m)); });
    });
  });
}

QList<OpModelPtr> Operations::data() const {
  std::lock_guard l(mutex_);
  // QList shares its storage until one side changes, so the snapshot is cheap and later insertions
  // don't show in it.
  return data_;
}

qsizetype Operations::numberOfRows() const {
  std::lock_guard l(mutex_);
  return data_.size();
}

OpModelPtr Operations::recordAtRow(qsizetype row) const {
  std::lock_guard l(mutex_);
  // The list may have shrunk since the caller counted its rows, so a row out of range gives null.
  return row >= 0 && row < data_.size() ? data_[row] : nullptr;
}

OpModelPtr Operations::recordForIdx(qint64 idx) const {
  std::lock_guard l(mutex_);
  return byIdx_.value(idx);
}

int Operations::addTableListener(TableListener listener) {
  std::lock_guard l(mutex_);
  // Tokens only count up, so removing an old one late can't hit a newer listener.
  const int token = nextListener_++;
  listeners_.append({token, std::move(listener)});
  return token;
}

void Operations::removeTableListener(int token) {
  std::lock_guard l(mutex_);
  listeners_.removeIf([token](const auto& entry) { return entry.first == token; });
}

void Operations::tableChanged(TableChange change, const OpModelPtr& op) {
  {
    std::lock_guard l(mutex_);
    if (listeners_.isEmpty()) return;  // no history window: no table call
  }
  std::weak_ptr<Operations> weak = weak_from_this();
  MainQueue::shared()->async([weak, change, op] {
    const auto self = weak.lock();
    if (!self) return;
    QList<std::pair<int, TableListener>> listeners;
    qsizetype row = 0;
    {
      std::lock_guard l(self->mutex_);
      // The listeners are copied and called without the lock, so that one may call back into the
      // history, for instance for recordAtRow.
      listeners = self->listeners_;
      // The row is looked up here and not when the change was made, since records added meanwhile
      // push it down: row 0 may have become row 3.
      if (op) row = self->data_.indexOf(op);
    }
    // A record trimmed or cleared in the meantime has no row to report. A reset names no record
    // and always goes through.
    if (change != TableChange::Reset && row < 0) return;
    for (const auto& entry : std::as_const(listeners)) {
      // A listener removed by an earlier one in this round is not called.
      bool still = false;
      {
        std::lock_guard l(self->mutex_);
        for (const auto& e : std::as_const(self->listeners_)) still = still || e.first == entry.first;
      }
      if (still) entry.second(change, row);
    }
  });
}

void Operations::CleanAll() {
  // The clearing is queued behind earlier inserts, so their rows go too.
  store_.cleanAll();
  {
    std::lock_guard l(mutex_);
    data_.clear();
    byIdx_.clear();
  }
  tableChanged(TableChange::Reset, nullptr);
}

// Failed is left out because such a record may be retried. The set must agree with the statuses
// that the store's cleanFinished deletes.
bool Operations::isFinished(qint64 status) {
  return status == kOpStatusCompleted || status == kOpStatusCancelled || status == kOpStatusReverted;
}

qsizetype Operations::finishedCount() const {
  std::lock_guard l(mutex_);
  return std::count_if(data_.begin(), data_.end(), [](const OpModelPtr& op) { return isFinished(op->status()); });
}

qsizetype Operations::CleanFinished() {
  QSet<qint64> removed;
  QList<qint64> kept;
  {
    // Under the transition lock a record's status can't change between the choice and the
    // statement being queued, so a status written later finds its row still there.
    std::lock_guard t(transitionMutex_);
    // The transition lock is taken first, then the list's. UpdateOpStatus lets go of the first
    // before it takes the second, so the two can't block each other.
    std::lock_guard l(mutex_);
    data_.removeIf([&](const OpModelPtr& op) {
      if (!isFinished(op->status())) return false;
      removed.insert(op->idx());
      byIdx_.remove(op->idx());
      return true;
    });
    kept.reserve(data_.size());
    // After a load the table may hold up to 1000 finished rows while the list has only 100 of
    // them. Those not named here are deleted as well.
    for (const OpModelPtr& op : std::as_const(data_)) kept << op->idx();
    store_.cleanFinished(QList<qint64>(removed.begin(), removed.end()), kept);
  }
  if (!removed.isEmpty()) {
    std::weak_ptr<UndoStack> weak = undo_;
    MainQueue::shared()->runOrPost([weak, removed] {
      // An undo entry whose record was cleared goes with it, or Undo would act on a record that no
      // longer has a row.
      if (const auto undo = weak.lock()) undo->prune([&](const OpModelPtr& op) { return op && removed.contains(op->idx()); });
    });
  }
  tableChanged(TableChange::Reset, nullptr);
  // Counts what left the list. With 30 finished records listed and 400 older ones only in the
  // table, the answer is 30.
  return removed.size();
}

}  // namespace skylark
