// The operation record's stored form, the history's table with its repair at load, the status
// transitions, and the undo stack's rules on a manual clock: no account, a temporary Local.db.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>
#include <QThread>

#include <thread>

#include "accounts/OpModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/ModelFakes.h"
#include "ops/Operations.h"
#include "ops/UndoStack.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;

namespace {

// A folder with nothing but a row id, and a new object on each call, so records made here agree by
// row id and not by identity.
FolderPtr folderWithRow(qint64 rowid) {
  FolderPtr f = FolderModel::init();
  f->setRowid(rowid);
  return f;
}

// A message with a row id and no account; a test that needs an account sets it itself.
LightModelPtr message(qint64 rowid) {
  LightModelPtr m = LightModel::init();
  m->setRowid(rowid);
  return m;
}

// A move of `n` messages from folder 1 to folder 2, uids 100.., rows 1000...
OpModelPtr moveOf(int n, qint64 firstUid = 100) {
  // moveOf(2) pairs uid 100 with row 1000 and uid 101 with row 1001. A caller passes `firstUid`
  // when records must not name the same uids.
  auto op = std::make_shared<OpModel>(kOpTypeMove, folderWithRow(1), folderWithRow(2));
  QList<LightModelPtr> records;
  QList<qint64> uids;
  for (int i = 0; i < n; ++i) {
    records << message(1000 + i);
    uids << firstUid + i;
  }
  op->addFolderMessages(std::make_shared<OpFoldersMessages>(folderWithRow(1), records, uids));
  return op;
}

// The history's database in a directory of its own. `dir` is declared first, so it is removed
// after the database object is destroyed.
struct LocalDb {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  LocalDb() {
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
  }
  // Writes rows past the history, so a test can start from states left by an interrupted run or
  // from archives that can't be read. Row i gets the date datex + i * datexStep: 2000 with 150
  // rows runs to 2149. One transaction takes them all, which keeps large fills quick.
  void insertRaw(qint64 type, qint64 status, qint64 datex, const QByteArray& infox, int times = 1, int datexStep = 1) const {
    ASSERT_TRUE(db->inTransaction(QStringLiteral("rows"), [&](DbConnection* c, bool*) {
      for (int i = 0; i < times; ++i)
        c->executeUpdate(QStringLiteral("insert into Operation (opType, status, datex, infox) values (?,?,?,?)"),
                         {type, status, datex + i * datexStep, infox});
    }));
  }
  // `where` is put into the statement as text, so it takes a fixed condition of the test; the
  // default counts all rows. -1 means that the query gave no row.
  qint64 rows(const QString& where = QStringLiteral("1")) const {
    const DbRows r = db->Select(QStringLiteral("select count(*) as n from Operation where %1").arg(where));
    return r.isEmpty() ? -1 : r.first().value(QStringLiteral("n")).toLongLong();
  }
};

}  // namespace

TEST(OperationRecord, StoredFormRoundTripsEverySetWithItsExecutedMessages) {
  auto op = std::make_shared<OpModel>(kOpTypeMove, folderWithRow(7), folderWithRow(9), 0);
  op->setRuleIdx(12);
  for (int s = 0; s < 3; ++s) {
    QList<LightModelPtr> records{message(50 + s * 10), message(51 + s * 10)};
    // Set 2 gets the uids 298 and 303 and the rows 70 and 71. The first uids fall from set to set
    // while the second ones rise, so a stored form that mixed up sets or assumed neighbouring uids
    // would not come back equal.
    auto set = std::make_shared<OpFoldersMessages>(folderWithRow(7 + s), records, QList<qint64>{qint64(300 - s), qint64(301 + s)});
    // One of the two messages is marked as done, so the stored form has to tell a half-done set
    // from an untouched one.
    set->ExecutedMessagesByUid({qint64(301 + s)});
    op->addFolderMessages(set);
  }
  const QByteArray data = op->Data();
  // Built as a row read from the table: the plain columns beside the archive. No account is there
  // to look folders or messages up, so what comes back is row ids and uids.
  const OpModelPtr back = OpModel::initWithDictionary(
      {{QStringLiteral("idx"), 42}, {QStringLiteral("opType"), 1}, {QStringLiteral("status"), 3}, {QStringLiteral("datex"), 1700000000},
       {QStringLiteral("infox"), data}});
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->bad());
  EXPECT_EQ(back->idx(), 42);
  EXPECT_EQ(back->ruleIdx(), 12);
  EXPECT_EQ(back->datex(), 1700000000);
  ASSERT_EQ(back->opFolderMessages().size(), 3);
  for (int s = 0; s < 3; ++s) {
    const OpFoldersMessagesPtr set = back->opFolderMessages()[s];
    EXPECT_EQ(set->folderRowid(), 7 + s);
    QList<qint64> uids, rows;
    // Reads the pairs as they were stored, without needing the messages themselves.
    set->storedForm(&uids, &rows);
    EXPECT_EQ(uids, (QList<qint64>{300 - s, 301 + s}));
    EXPECT_EQ(rows, (QList<qint64>{50 + s * 10, 51 + s * 10}));
    EXPECT_EQ(set->executedUids(), (QList<qint64>{301 + s}));
  }
  EXPECT_EQ(back->Data(), data) << "an unresolved record writes back what it read";
}

TEST(OperationRecord, RowsThatCantBeRebuiltGiveNoRecordOrABadOne) {
  const QByteArray good = moveOf(2)->Data();
  // One row with each column open to change, so each check below spoils a single value of an
  // otherwise good row.
  auto row = [](QVariant type, QVariant status, QVariant datex, QVariant infox) {
    return QVariantMap{{QStringLiteral("idx"), 5}, {QStringLiteral("opType"), type}, {QStringLiteral("status"), status},
                       {QStringLiteral("datex"), datex}, {QStringLiteral("infox"), infox}};
  };
  const QVariant null = QVariant::fromValue(nullptr);
  EXPECT_FALSE(OpModel::initWithDictionary(row(null, 1, 1, good)));
  EXPECT_FALSE(OpModel::initWithDictionary(row(1, null, 1, good)));
  EXPECT_FALSE(OpModel::initWithDictionary(row(1, 1, null, good)));
  EXPECT_FALSE(OpModel::initWithDictionary(row(1, 1, 1, QByteArray("junk"))));
  // An archive cut by two bytes must be refused as a whole, not read up to the cut.
  EXPECT_FALSE(OpModel::initWithDictionary(row(1, 1, 1, good.left(good.size() - 2)))) << "cut short";
  // The counterpart to the checks above: the same row with nothing spoiled gives a record.
  ASSERT_TRUE(OpModel::initWithDictionary(row(1, 1, 1, good)));
  // A move without a target, a record without sets: bad.
  auto noTarget = std::make_shared<OpModel>(kOpTypeMove, folderWithRow(1));
  noTarget->addFolderMessages(std::make_shared<OpFoldersMessages>(folderWithRow(1), QList<LightModelPtr>{message(1)}, QList<qint64>{3}));
  // Here the archive can be read, so there is a record, but it can't be carried out. `bad()` tells
  // this apart from the rows above that give no record at all.
  EXPECT_TRUE(OpModel::initWithDictionary(row(1, 1, 1, noTarget->Data()))->bad());
  EXPECT_TRUE(OpModel::initWithDictionary(row(3, 1, 1, std::make_shared<OpModel>(kOpTypeRemove, folderWithRow(1))->Data()))->bad());
}

TEST(OperationRecord, WordsColoursAndProgressTexts) {
  EXPECT_EQ(OpModel::OpType(1), QStringLiteral("Move"));
  EXPECT_EQ(OpModel::OpType(8), QStringLiteral("Clone"));
  // 9 lies past the last known type, and 8 past the last status; both answer "Null" and a fallback
  // colour.
  EXPECT_EQ(OpModel::OpType(9), QStringLiteral("Null"));
  EXPECT_EQ(OpModel::Status(5), QStringLiteral("Canceled"));
  EXPECT_EQ(OpModel::Status(8), QStringLiteral("Null"));
  EXPECT_EQ(OpModel::colorForType(9), QColor::fromHsvF(0.f, 1.f, 0.5f));
  EXPECT_EQ(OpModel::colorForStatus(8), QColor::fromHsvF(0.f, 0.f, 0.5f));
  const OpModelPtr op = moveOf(10);
  op->setStatus(kOpStatusRunning);
  // The count of 3 stays set through the changes below. Running shows it as "3/10"; Completed
  // shows "10/10" whatever the count is; Failed shows just the total.
  op->setPartialCount(3);
  EXPECT_EQ(op->partialCountString(), QStringLiteral("3/10"));
  op->setStatus(kOpStatusCompleted);
  EXPECT_EQ(op->partialCountString(), QStringLiteral("10/10"));
  op->setStatus(kOpStatusFailed);
  EXPECT_EQ(op->partialCountString(), QStringLiteral("10"));
  EXPECT_TRUE(op->isRetryable());
  op->setStatus(kOpStatusCancelled);
  EXPECT_FALSE(op->isRevertable()) << "a cancelled record is reverted by its executor, not offered";
}

// A uid and a row id as two plain 64-bit numbers would take 16 bytes a message; the limit is half
// of that, so 10,000 messages must fit in under 80,000 bytes.
TEST(OperationRecord, AMessageCostsAFewBytesInTheStoredForm) {
  const QByteArray data = moveOf(10000)->Data();
  EXPECT_LT(double(data.size()) / 10000, 8.0);
}

TEST(OperationHistory, LoadRepairsInterruptedRowsReadsEveryUnfinishedOneAndDeletesOrphans) {
  LocalDb local;
  const QByteArray infox = moveOf(2)->Data();
  // 150 finished rows, the newest first by date; three Scheduled ones older than all of them; a
  // Pending and a Running one; two orphans.
  local.insertRaw(kOpTypeMove, kOpStatusCompleted, 2000, infox, 150);
  local.insertRaw(kOpTypeMove, kOpStatusScheduled, 100, infox, 3);
  local.insertRaw(kOpTypeMove, kOpStatusPending, 50, infox);
  local.insertRaw(kOpTypeMove, kOpStatusRunning, 50, infox);
  // The two orphans have the latest dates, so they fall among the finished rows that the load
  // reads. The first has an archive that can't be read, the second has one without any set.
  local.insertRaw(kOpTypeMove, kOpStatusCompleted, 3000, QByteArray("broken"));
  local.insertRaw(kOpTypeMove, kOpStatusCompleted, 3001, std::make_shared<OpModel>(kOpTypeMove, folderWithRow(1))->Data());

  auto history = Operations::create(local.db, UndoStack::create());
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  // 157 rows were inserted. The load takes the newest 100 finished ones, of which two are orphans,
  // and all five unfinished: 98 + 3 + 2 = 103.
  const QList<OpModelPtr> list = history->data();
  // The newest 100 finished rows held the two orphans.
  ASSERT_EQ(list.size(), 98 + 3 + 2);
  qsizetype scheduled = 0;
  for (const OpModelPtr& op : list) scheduled += op->isScheduled();
  EXPECT_EQ(scheduled, 5) << "every unfinished row, Pending and Running now Scheduled";
  for (qsizetype i = 1; i < list.size(); ++i) {
    // The former Pending and Running rows share the date 50, so the order by idx is what decides
    // between them.
    const bool ordered = list[i - 1]->datex() > list[i]->datex() ||
                         (list[i - 1]->datex() == list[i]->datex() && list[i - 1]->idx() > list[i]->idx());
    EXPECT_TRUE(ordered) << "newest first, then by idx, at " << i;
  }
  // Repairs and deletions are queued to the store; the flush has them written before the table is
  // counted.
  history->store().flush();
  EXPECT_EQ(local.rows(QStringLiteral("status in (1, 2)")), 0);
  // 157 less the two orphans. The 52 older finished rows are not in the list but stay in the
  // table.
  EXPECT_EQ(local.rows(), 155) << "the orphans are gone, the older finished rows stay";
}

TEST(OperationHistory, FinishedRowsBeyondTheNewestThousandArePrunedAndIdsNeverRepeat) {
  LocalDb local;
  const QByteArray infox = moveOf(1)->Data();
  local.insertRaw(kOpTypeMark, kOpStatusCompleted, 10, infox, 1100);
  local.insertRaw(kOpTypeMove, kOpStatusFailed, 1, infox);
  auto history = Operations::create(local.db, UndoStack::create());
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  history->store().flush();
  // The newest 1,000 of the 1,100 finished rows and the failed one, which is older than all of
  // them but doesn't count as finished.
  EXPECT_EQ(local.rows(), 1001);
  EXPECT_EQ(local.rows(QStringLiteral("status = 4")), 1);

  const OpModelPtr first = history->AddOperation(kOpTypeMark, moveOf(1)->opFolderMessages(), 2, folderWithRow(1), nullptr, false);
  ASSERT_TRUE(first);
  // 1,101 rows were inserted, so the next idx is 1102 although pruning has left fewer. Counting
  // the rows that remain would give numbers out twice.
  EXPECT_EQ(first->idx(), 1102);
  // Empties the table, so a next idx taken from the highest row left would start again at the
  // beginning.
  history->CleanAll();
  const OpModelPtr after = history->AddOperation(kOpTypeMark, moveOf(1)->opFolderMessages(), 2, folderWithRow(1), nullptr, false);
  EXPECT_GT(after->idx(), first->idx()) << "clearing keeps idx growing";
  history->store().flush();
  // `after` is the one row left.
  EXPECT_EQ(local.rows(), 1);
  // And after a restart too.
  auto again = Operations::create(local.db, UndoStack::create());
  again->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), again);
  EXPECT_GT(again->AddOperation(kOpTypeMark, moveOf(1)->opFolderMessages(), 2, folderWithRow(1), nullptr, false)->idx(), after->idx());
  again->store().flush();
}

TEST(OperationHistory, TheListKeepsEveryUnfinishedRecordAndTheNewestThousandFinished) {
  LocalDb local;
  auto history = Operations::create(local.db, UndoStack::create());
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  // The oldest record of all, and one that isn't finished: trimming by age alone would drop it
  // first.
  const OpModelPtr waiting = history->AddOperation(kOpTypeMove, moveOf(1)->opFolderMessages(), 0, folderWithRow(1), folderWithRow(2), false);
  history->UpdateOpStatus(waiting, kOpStatusScheduled);
  for (int i = 0; i < 1300; ++i) {
    const OpModelPtr read = history->AddOperation(kOpTypeMark, moveOf(1)->opFolderMessages(), 2, folderWithRow(1), nullptr, false);
    history->UpdateOpStatus(read, kOpStatusRunning);
    history->UpdateOpStatus(read, kOpStatusCompleted);
  }
  // The waiting record and up to 1,200 finished ones. The limit leaves 200 above the thousand, so
  // the list need not be trimmed at each record.
  EXPECT_LE(history->numberOfRows(), 1201);
  EXPECT_EQ(history->recordForIdx(waiting->idx()), waiting) << "the scheduled record stays for its redo";
  EXPECT_TRUE(history->data().contains(waiting));
  history->store().flush();
}

// `Initialize()` is left out on purpose. The record still comes back, so the caller can do the
// work, but its idx stays 0 and it is in neither the list, the undo stack nor the table.
TEST(OperationHistory, BeforeItIsReadyNothingIsStoredListedOrUndoable) {
  LocalDb local;
  auto undo = UndoStack::create();
  auto history = Operations::create(local.db, undo);
  const OpModelPtr op = history->AddOperation(kOpTypeMove, moveOf(2)->opFolderMessages(), 0, folderWithRow(1), folderWithRow(2), false);
  ASSERT_TRUE(op) << "the caller carries it out all the same";
  EXPECT_EQ(op->idx(), 0);
  EXPECT_TRUE(history->data().isEmpty());
  EXPECT_FALSE(undo->canUndo());
  EXPECT_FALSE(history->Undo(op).done);
  history->store().flush();
  EXPECT_EQ(local.rows(), 0);
}

TEST(OperationHistory, TheTransitionTableKeepsACancelAndACompletionFromOverwritingEachOther) {
  struct Case {
    qint64 from, to;
    bool allowed;
  } cases[] = {
      {kOpStatusPending, kOpStatusRunning, true},      {kOpStatusScheduled, kOpStatusRunning, true},
      {kOpStatusRunning, kOpStatusCompleted, true},    {kOpStatusPending, kOpStatusCompleted, false},
      {kOpStatusCancelled, kOpStatusCompleted, false}, {kOpStatusCompleted, kOpStatusCancelled, false},
      {kOpStatusRunning, kOpStatusCancelled, true},    {kOpStatusCompleted, kOpStatusReverted, true},
      {kOpStatusCancelled, kOpStatusReverted, true},   {kOpStatusFailed, kOpStatusReverted, false},
      {kOpStatusRunning, kOpStatusScheduled, true},    {kOpStatusReverted, kOpStatusRunning, false},
  };
  // Completed and Cancelled can't turn into each other, which is what lets one side win a race for
  // good. Both can still become Reverted, and Reverted can't go back to Running.
  for (const Case& c : cases) EXPECT_EQ(Operations::allowedTransition(c.from, c.to), c.allowed) << c.from << " -> " << c.to;

  // A cancel racing an executor's completion on another thread ends in one state, stored.
  LocalDb local;
  auto history = Operations::create(local.db, UndoStack::create());
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  // Many rounds, so that both orders of the two threads get a chance to occur.
  for (int round = 0; round < 50; ++round) {
    const OpModelPtr op = history->AddOperation(kOpTypeMark, moveOf(1)->opFolderMessages(), 1, folderWithRow(1), nullptr, false);
    history->UpdateOpStatus(op, kOpStatusRunning);
    std::thread executor([&] { history->UpdateOpStatus(op, kOpStatusCompleted); });
    // The result tells whether this change was taken. Both threads start from Running, and
    // whichever comes second finds a state that it may not leave that way.
    const bool cancelled = history->UpdateOpStatus(op, kOpStatusCancelled);
    executor.join();
    EXPECT_EQ(op->status(), cancelled ? kOpStatusCancelled : kOpStatusCompleted);
    history->store().flush();
    // The stored status must agree with the one in memory; a writer that queued both changes in
    // the wrong order would fail here.
    const DbRows row = local.db->Select(QStringLiteral("select status from Operation where idx = ?"), {op->idx()});
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row.first().value(QStringLiteral("status")).toLongLong(), op->status());
  }
}

TEST(OperationHistory, ProgressRewritesTheArchiveAtMostTwiceASecond) {
  LocalDb local;
  auto clock = std::make_shared<FakeClock>();
  auto history = Operations::create(local.db, UndoStack::create(), nullptr, clock);
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  const OpModelPtr op = history->AddOperation(kOpTypeMove, moveOf(1000)->opFolderMessages(), 0, folderWithRow(1), folderWithRow(2), false);
  history->UpdateOpStatus(op, kOpStatusRunning);
  history->store().flush();
  // Counts the executed uids in the archive as stored. The record in memory is up to date after
  // each step, so it wouldn't show when a write took place.
  auto executedStored = [&] {
    history->store().flush();
    const DbRows r = local.db->Select(QStringLiteral("select infox from Operation where idx = ?"), {op->idx()});
    const OpModelPtr back = OpModel::initWithDictionary({{QStringLiteral("idx"), op->idx()}, {QStringLiteral("opType"), 1},
                                                         {QStringLiteral("status"), 2}, {QStringLiteral("datex"), 1},
                                                         {QStringLiteral("infox"), r.first().value(QStringLiteral("infox"))}});
    return back->opFolderMessages().first()->executedUids().size();
  };
  // 100 messages a second, 10 at a time, for 10 s.
  const OpFoldersMessagesPtr set = op->opFolderMessages().first();
  int writesBefore = 0;
  // Starts at -1 so that the first reading counts as a write even if nothing is stored as done
  // yet.
  qsizetype last = -1;
  for (int step = 0; step < 100; ++step) {
    QList<qint64> chunk;
    for (int i = 0; i < 10; ++i) chunk << 100 + step * 10 + i;
    // The set learns what is done first, then the update lets the history decide whether to write;
    // the other way round, a write would lack this chunk.
    set->ExecutedMessagesByUid(chunk);
    history->UpdatePartiaCount(op, (step + 1) * 10);
    clock->advance(std::chrono::milliseconds(100));
    const qsizetype stored = executedStored();
    if (stored != last) ++writesBefore, last = stored;
  }
  // 100 steps of 100 ms are 10 seconds, at two writes a second 20, and one more for the first
  // reading.
  EXPECT_LE(writesBefore, 2 * 10 + 1);
  // The lower limit keeps the throttle from holding everything back until the end, when a crash
  // would lose all progress.
  EXPECT_GE(writesBefore, 10);
  history->UpdateOpStatus(op, kOpStatusCompleted);
  EXPECT_EQ(executedStored(), 1000) << "the status change writes what the throttle held back";
}

TEST(UndoStack, ARegistrationWhileUndoingIsTheRedoEntryAndAHeldKeyCountsOnce) {
  auto clock = std::make_shared<FakeClock>();
  auto stack = UndoStack::create(clock);
  QStringList ran, notices;
  stack->setNotice([&](const QString& t) { notices << t; });
  const OpModelPtr a = moveOf(1), inverse = moveOf(1);
  // Undoing `a` records its inverse, as a revert does.
  std::function<UndoOutcome(const OpModelPtr&)> action = [&](const OpModelPtr& op) {
    ran << (op == a ? QStringLiteral("a") : QStringLiteral("inverse"));
    stack->registerUndo(nullptr, action, op == a ? inverse : a, op == a ? QStringLiteral("Inverse") : QStringLiteral("Again"));
    return UndoOutcome{true, {}};
  };
  stack->registerUndo(nullptr, action, a, QStringLiteral("Move 1 messages Inbox -> Archive"));
  EXPECT_EQ(stack->undoMenuTitle(), QStringLiteral("Undo Move 1 messages Inbox -> Archive"));
  EXPECT_TRUE(stack->undo());
  EXPECT_FALSE(stack->canUndo());
  ASSERT_TRUE(stack->canRedo());
  EXPECT_EQ(stack->redoMenuTitle(), QStringLiteral("Redo Inverse"));
  // The clock hasn't moved since the undo. The call is refused but the entry stays, since the same
  // redo works after 260 ms.
  EXPECT_FALSE(stack->redo()) << "within 250 ms of the undo: a repeat of a held key";
  clock->advance(std::chrono::milliseconds(260));
  EXPECT_TRUE(stack->redo());
  // Two runs, not three: the refused redo didn't reach the action.
  EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("inverse")}));
  EXPECT_TRUE(stack->canUndo()) << "what a redo registers is an undo entry";
  EXPECT_FALSE(stack->canRedo());
  // A refused repeat is no failure, so the user is told nothing.
  EXPECT_TRUE(notices.isEmpty());
}

TEST(UndoStack, AFailedUndoDropsItsEntryAndSaysWhyAndGoneMessagesPruneTheStack) {
  auto clock = std::make_shared<FakeClock>();
  auto stack = UndoStack::create(clock);
  QStringList notices;
  stack->setNotice([&](const QString& t) { notices << t; });
  // Registered in the order kept, gone, failing, so `failing` is on top and is undone first.
  const OpModelPtr kept = moveOf(1), failing = moveOf(1), gone = moveOf(2);
  stack->registerUndo(nullptr, [](const OpModelPtr&) { return UndoOutcome{true, {}}; }, kept, QStringLiteral("Kept"));
  stack->registerUndo(nullptr, [](const OpModelPtr&) { return UndoOutcome{true, {}}; }, gone, QStringLiteral("Gone"));
  stack->registerUndo(nullptr, [](const OpModelPtr&) { return UndoOutcome{false, QStringLiteral("It can't")}; }, failing,
                      QStringLiteral("Failing"));
  EXPECT_FALSE(stack->undo());
  EXPECT_EQ(notices, QStringList{QStringLiteral("It can't")});
  // The failed undo carried nothing out, so there is nothing to redo.
  EXPECT_FALSE(stack->canRedo());
  EXPECT_EQ(stack->undoActionName(), QStringLiteral("Gone")) << "the failed entry is gone";
  // Takes out each entry whose record meets the condition. `gone` is on top by now, so `kept` is
  // the next to undo.
  stack->prune([&](const OpModelPtr& op) { return op == gone; });
  EXPECT_EQ(stack->undoActionName(), QStringLiteral("Kept"));
}

TEST(UndoStack, ARegistrationFromAnotherThreadLandsAsAnUndoEntry) {
  auto stack = UndoStack::create(std::make_shared<FakeClock>());
  const OpModelPtr op = moveOf(1);
  std::thread rule([&] { stack->registerUndo(nullptr, [](const OpModelPtr&) { return UndoOutcome{true, {}}; }, op, QStringLiteral("Rule")); });
  rule.join();
  // The thread has ended, yet the entry isn't there: the stack changes on the main thread, and the
  // registration waits in its queue until that is pumped.
  EXPECT_FALSE(stack->canUndo()) << "queued to the main thread";
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return stack->canUndo(); }, std::chrono::seconds(5)));
  EXPECT_EQ(stack->undoActionName(), QStringLiteral("Rule"));
}

TEST(OperationHistory, UndoCancelsARunningRecordWithoutRedoAndMarksAreNeverUndoEntries) {
  LocalDb local;
  auto undo = UndoStack::create(std::make_shared<FakeClock>());
  auto history = Operations::create(local.db, undo);
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  const OpModelPtr move = history->AddOperation(kOpTypeMove, moveOf(3)->opFolderMessages(), 0, folderWithRow(1), folderWithRow(2), false);
  history->AddOperation(kOpTypeMark, moveOf(3)->opFolderMessages(), 2, folderWithRow(1), nullptr, false);
  // Both records are in the list, but just the move has an undo entry, so the undo below meets the
  // move although the mark is newer.
  EXPECT_EQ(history->numberOfRows(), 2) << "the mark is listed";
  EXPECT_EQ(undo->undoCount(), 1) << "but not undoable";
  history->UpdateOpStatus(move, kOpStatusRunning);
  // The record is still running, so the undo cancels it instead of reverting it; with nothing
  // reverted there is no redo to offer.
  EXPECT_TRUE(undo->undo());
  EXPECT_EQ(move->status(), kOpStatusCancelled);
  EXPECT_FALSE(undo->canRedo());
  history->store().flush();
  // The stored status 5 is the cancelled one.
  EXPECT_EQ(local.rows(QStringLiteral("status = 5")), 1);
}

// Row ids are counted per account: a message another account's sync found gone takes back no
// undo of this account's message that happens to have the same row.
TEST(OperationHistory, AMessageGoneElsewherePrunesTheUndoOfItsOwnAccountsRowOnly) {
  LocalDb local;
  auto undo = UndoStack::create(std::make_shared<FakeClock>());
  auto history = Operations::create(local.db, undo);
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  const auto mine = std::make_shared<skylark::testing::FakeAccount>(1), other = std::make_shared<skylark::testing::FakeAccount>(2);
  const OpModelPtr move = moveOf(1);
  const LightModelPtr moved = move->opFolderMessages().first()->messages().first();
  // The account is set before the record is added, because the prune compares account and row id
  // together.
  moved->setAcc(mine);
  history->AddOperation(kOpTypeMove, move->opFolderMessages(), 0, folderWithRow(1), folderWithRow(2), false);
  ASSERT_EQ(undo->undoCount(), 1);

  // The same row, 1000, under the other account: equal by number but a different message.
  const LightModelPtr sameRowElsewhere = message(moved->rowid());
  sameRowElsewhere->setAcc(other);
  history->MessagesRemovedElsewhere({sameRowElsewhere});
  EXPECT_EQ(undo->undoCount(), 1) << "another account's row of the same number";

  // A new object with the same account and row. The entry goes, so the match is by these two
  // values and not by the object.
  const LightModelPtr sameRecordAgain = message(moved->rowid());
  sameRecordAgain->setAcc(mine);
  history->MessagesRemovedElsewhere({sameRecordAgain});
  EXPECT_EQ(undo->undoCount(), 0) << "on the main thread the prune runs at once";
}

TEST(OperationRecord, WhatWasDoneIsTheSetsOwnListOnlyOnceEveryUidIsReported) {
  QList<LightModelPtr> records;
  for (int i = 0; i < 6; ++i) records << message(70 + i);
  const QList<qint64> uids{11, 12, 13, 14, 15, 16};
  auto set = std::make_shared<OpFoldersMessages>(folderWithRow(7), records, uids);
  EXPECT_TRUE(set->executedMessages().isEmpty());
  // Uids of some other folder's copy count for nothing, even when they make up the number.
  set->ExecutedMessagesByUid({12, 14, 90, 91, 92, 93});
  // Six uids were reported and the set holds six, but just 12 and 14 are its own. Comparing counts
  // would take the set as done.
  EXPECT_EQ(set->executedMessages(), (QList<LightModelPtr>{records[1], records[3]}));
  set->ExecutedMessagesByUid({11, 15});
  // The answer follows the set's own order, not the order of the reports: 11 came after 12 and
  // stands before it.
  EXPECT_EQ(set->executedMessages(), (QList<LightModelPtr>{records[0], records[1], records[3], records[4]}));
  set->ExecutedMessagesByUid({16, 13});
  const QList<LightModelPtr> done = set->executedMessages();
  EXPECT_EQ(done, records);
  // Comparing the data pointers shows that a complete set hands out its shared list; a filtered
  // list of equal content would have other storage.
  EXPECT_EQ(done.constData(), set->messages().constData()) << "the set's own list, not a copy";
  // A restored set whose every uid was done answers all its messages as well, once resolved.
  auto back = OpFoldersMessages::restored(7, 0, uids, {70, 71, 72, 73, 74, 75}, {11, 12, 13, 14, 15, 16});
  // The restored set has row ids and no messages yet, but its executed uids can be read at once.
  EXPECT_EQ(back->executedUids(), uids);
}

TEST(OperationHistory, ARuleRunsRecordKeepsItsRuleFromTheStartAndAfterARestart) {
  LocalDb local;
  auto undo = UndoStack::create();
  auto history = Operations::create(local.db, undo);
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  // The back end may take the record the moment it is made: the rule is in it already.
  const OpModelPtr op = history->AddOperation(kOpTypeMove, moveOf(3)->opFolderMessages(), 0, folderWithRow(1), folderWithRow(2),
                                              false, false, 7);
  ASSERT_TRUE(op);
  // The rule is part of the call that makes the record, so there is no moment at which the record
  // exists without it.
  EXPECT_EQ(op->ruleIdx(), 7);
  // A record made by a rule leaves no undo entry, unlike a move made by the user.
  EXPECT_FALSE(undo->canUndo());
  history->store().flush();
  auto again = Operations::create(local.db, UndoStack::create());
  again->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), again);
  // Read by a new history from the table, so the rule must have been stored with the row.
  const OpModelPtr restored = again->recordForIdx(op->idx());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->ruleIdx(), 7) << "a restored run is still the rule's, sent as one set";
  again->store().flush();
}

TEST(OperationHistory, CleaningFinishedRecordsKeepsWhatIsStillToBeCarriedOutAndItsUndoEntries) {
  LocalDb local;
  auto undo = UndoStack::create();
  auto history = Operations::create(local.db, undo);
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  QList<OpModelPtr> unfinished;
  const qint64 left[] = {kOpStatusPending, kOpStatusRunning, kOpStatusScheduled, kOpStatusFailed};
  for (int i = 0; i < 1010; ++i) {
    const OpModelPtr op = history->AddOperation(kOpTypeMove, moveOf(1, 100 + i)->opFolderMessages(), 0, folderWithRow(1), folderWithRow(2), false);
    ASSERT_TRUE(op);
    // Holds for i = 50, 151, and so on to 959: ten records, with finished ones before, between and
    // after them.
    if (i % 101 == 50) {
      // Ten records still to be carried out, spread among the finished ones.
      const qint64 status = left[unfinished.size() % 4];
      // Scheduled and Failed are reached by way of Running; Pending is the state that a new record
      // has already. The ten take the four states in turn: three Pending, three Running, two
      // Scheduled, two Failed.
      if (status != kOpStatusPending) history->UpdateOpStatus(op, kOpStatusRunning);
      if (status == kOpStatusScheduled || status == kOpStatusFailed) history->UpdateOpStatus(op, status);
      unfinished << op;
      continue;
    }
    history->UpdateOpStatus(op, kOpStatusRunning);
    // One in three ends cancelled and the others completed; some of the completed are then
    // reverted. All three states count as finished, which makes 1,000.
    const qint64 end[] = {kOpStatusCompleted, kOpStatusCancelled, kOpStatusCompleted};
    history->UpdateOpStatus(op, end[i % 3]);
    if (i % 7 == 0 && end[i % 3] == kOpStatusCompleted) history->UpdateOpStatus(op, kOpStatusReverted);
  }
  ASSERT_EQ(unfinished.size(), 10);
  ASSERT_EQ(history->finishedCount(), 1000);
  // Each record still has its entry, finished or not, so the clean-up below has 1,000 entries to
  // drop.
  ASSERT_EQ(undo->undoCount(), 1010);

  EXPECT_EQ(history->CleanFinished(), 1000);
  // Lets work that the clean-up queued to the main thread run before the list and the undo stack
  // are compared.
  MainQueue::shared()->pump();
  QList<OpModelPtr> kept = history->data();
  // The list has the newest first, while `unfinished` was filled from the oldest on.
  std::reverse(kept.begin(), kept.end());
  EXPECT_EQ(kept, unfinished);
  EXPECT_EQ(undo->undoRecords(), unfinished) << "the undo entries of deleted records go, the others stay";
  history->store().flush();
  EXPECT_EQ(history->store().failures(), 0);
  EXPECT_EQ(local.rows(), 10);

  // Across a reload of Local.db the same ten are there (Pending and Running now Scheduled).
  auto again = Operations::create(local.db, UndoStack::create());
  again->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), again);
  // The new history has made new objects, so the comparison goes by idx. It is a set because the
  // order isn't the point here.
  QSet<qint64> ids;
  for (const OpModelPtr& op : again->data()) ids.insert(op->idx());
  QSet<qint64> expected;
  for (const OpModelPtr& op : unfinished) expected.insert(op->idx());
  EXPECT_EQ(ids, expected);
  again->store().flush();
}

TEST(OperationHistory, EveryTableListenerHearsEachChangeUntilRemoved) {
  LocalDb local;
  auto history = Operations::create(local.db, UndoStack::create());
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
  QStringList first, second;
  // Each change is noted as "kind@row": "0@0" for the record added at the top, "1@0" for its
  // change of status. The returned number is what removes this listener later.
  const int a = history->addTableListener([&](Operations::TableChange c, qsizetype row) { first << QStringLiteral("%1@%2").arg(int(c)).arg(row); });
  history->addTableListener([&](Operations::TableChange c, qsizetype row) { second << QStringLiteral("%1@%2").arg(int(c)).arg(row); });
  const OpModelPtr op = history->AddOperation(kOpTypeMove, moveOf(1)->opFolderMessages(), 0, folderWithRow(1), folderWithRow(2), false);
  history->UpdateOpStatus(op, kOpStatusRunning);
  // Pumped before the removal, so that the first listener hears the two changes made while it was
  // registered.
  MainQueue::shared()->pump();
  history->removeTableListener(a);
  // Comes after the removal, so just the second listener gets a third entry.
  history->UpdateOpStatus(op, kOpStatusCompleted);
  MainQueue::shared()->pump();
  EXPECT_EQ(first, (QStringList{QStringLiteral("0@0"), QStringLiteral("1@0")}));
  EXPECT_EQ(second, (QStringList{QStringLiteral("0@0"), QStringLiteral("1@0"), QStringLiteral("1@0")}));
  history->store().flush();
}
