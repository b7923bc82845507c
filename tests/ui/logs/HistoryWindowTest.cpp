// The operation-history window offscreen: its empty state, "Delete Operation History" asked and
// answered, and its rows' buttons over a real IMAP account on the loopback Dovecot behind the
// fault proxy (Cancel on a running move, Revert, Redo, and a move left for later that the
// clearing keeps).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <atomic>

#include "HistoryAccount.h"
#include "logs/HistoryTableModel.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KTableView.h"
#include "platform/foundation/RecordedFaults.h"
#include "support/UiHarness.h"
#include "support/WaitFor.h"
#include "ui/logs/HistoryWindow.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Waits with the window's thread turning: the history tells its rows on the main queue.
bool pumpUntil(const std::function<bool()>& done, FakeClock* clock = nullptr, int seconds = 90) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    if (clock) clock->advance(std::chrono::milliseconds(500));
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A history over its own Local.db, without accounts.
struct LocalHistory {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  std::shared_ptr<Operations> history;
  LocalHistory() {
    StoreSchema::InitLocalDb(*local);
    history = Operations::create(local, UndoStack::create());
    history->Initialize();
    OpModel::setOperationsPort(installKeyForTesting(), history);
  }
  ~LocalHistory() { history->store().flush(); }
  OpModelPtr add(qint64 status) {
    FolderPtr from = FolderModel::init(), to = FolderModel::init();
    from->setRowid(1);
    to->setRowid(2);
    LightModelPtr m = LightModel::init();
    m->setRowid(1000 + history->numberOfRows());
    const auto set = std::make_shared<OpFoldersMessages>(from, QList<LightModelPtr>{m}, QList<qint64>{100});
    const OpModelPtr op = history->AddOperation(kOpTypeMove, {set}, 0, from, to, false);
    // Along the transitions the history allows.
    if (status != kOpStatusPending) EXPECT_TRUE(history->UpdateOpStatus(op, kOpStatusRunning));
    if (status == kOpStatusReverted) EXPECT_TRUE(history->UpdateOpStatus(op, kOpStatusCompleted));
    if (status != kOpStatusPending && status != kOpStatusRunning) EXPECT_TRUE(history->UpdateOpStatus(op, status));
    return op;
  }
};

struct ShownWindow {
  std::unique_ptr<HistoryWindow> window;
  QStringList usage;
  explicit ShownWindow(const std::shared_ptr<Operations>& history) {
    window = std::make_unique<HistoryWindow>(HistoryTableModel::create(history));
    window->setUsage([this](const QString& e) { usage << e; });
    window->resize(HistoryWindow::kWidth, 480);
    window->show();
    QApplication::processEvents();
  }
  // The record's row, or -1.
  qsizetype rowShowing(const OpModelPtr& op) const {
    for (qsizetype r = 0; r < window->model()->rowCount(); ++r)
      if (window->model()->recordAt(r) == op) return r;
    return -1;
  }
  // A click on the row's button, where the row draws it.
  bool press(const OpModelPtr& op) {
    // The table hears the history on the main queue: its rows first catch up with the records.
    if (!pumpUntil([&] { return window->table()->numberOfRows() == window->model()->rowCount(); }, nullptr, 20))
      return ADD_FAILURE() << "the table did not follow the history", false;
    QApplication::processEvents();
    const qsizetype row = rowShowing(op);
    if (row < 0) return ADD_FAILURE() << "no row shows the record", false;
    KView* cell = window->table()->viewAtColumn(0, row, true);
    if (!cell) return ADD_FAILURE() << "no cell at row " << row << " of " << window->table()->numberOfRows(), false;
    QTest::mouseClick(cell, Qt::LeftButton, {}, HistoryWindow::buttonRect().center().toPoint());
    return true;
  }
  // "Delete Operation History", then the question's answer.
  bool clean(bool remove) {
    window->cleanButton()->click();
    QMessageBox* box = nullptr;
    if (!pumpUntil([&] { return (box = window->findChild<QMessageBox*>()) != nullptr && box->isVisible(); }, nullptr, 20))
      return false;
    QAbstractButton* answer = box->button(QMessageBox::Cancel);
    if (remove)
      for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("Delete")) answer = b;
    if (!answer) return false;
    answer->click();
    return pumpUntil([&] { return window->findChild<QMessageBox*>() == nullptr || !box->isVisible(); }, nullptr, 20);
  }
};

qint64 storedRows(DbQuill& db) {
  const DbRows rows = db.Select(QStringLiteral("select count(*) as n from Operation"));
  return rows.isEmpty() ? -1 : rows.front().value(QStringLiteral("n")).toLongLong();
}

}  // namespace

TEST(HistoryWindow, AnEmptyHistoryShowsItsWordsAndFadedPictureUntilTheFirstRecordComes) {
  LocalHistory h;
  ShownWindow shown(h.history);
  QImage drawn(168, 168, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(QColor(90, 110, 130));
  shown.window->setEmptyPicture(KImage(drawn));
  QApplication::processEvents();
  // For a look: build/test-output/ui/history-empty.png.
  QDir().mkpath(testOutputFolder() + QStringLiteral("/ui"));
  (void)shown.window->grab().save(testOutputFolder() + QStringLiteral("/ui/history-empty.png"));
  EXPECT_TRUE(shown.window->showsEmptyState());
  KImageView* faded = shown.window->emptyPicture();
  ASSERT_TRUE(faded);
  EXPECT_TRUE(faded->isVisible());
  EXPECT_EQ(faded->size(), QSize(84, 84));
  // Above the words, about the middle of the table.
  const QWidget* table = faded->parentWidget();
  EXPECT_NEAR(faded->geometry().center().x(), table->width() / 2.0, 2);
  EXPECT_NEAR(faded->geometry().top(), table->height() / 2.0 - 124, 2);

  const OpModelPtr first = h.add(kOpStatusCompleted);
  ASSERT_TRUE(pumpUntil([&] { return !shown.window->showsEmptyState(); }, nullptr, 20));
  EXPECT_FALSE(faded->isVisible());
  EXPECT_EQ(shown.window->model()->recordAt(0), first) << "the first record at the top";
}

TEST(HistoryWindow, DeletingTheHistoryAsksFirstAndOnlyDeleteClearsTheFinishedAndCountsOnce) {
  LocalHistory h;
  for (qint64 status : {kOpStatusCompleted, kOpStatusCancelled, kOpStatusReverted, kOpStatusFailed, kOpStatusPending,
                        kOpStatusCompleted})
    (void)h.add(status);
  ShownWindow shown(h.history);
  ASSERT_EQ(shown.window->model()->rowCount(), 6);

  // Cancel: nothing goes, nothing is counted.
  ASSERT_TRUE(shown.clean(false));
  EXPECT_EQ(shown.window->model()->rowCount(), 6);
  EXPECT_TRUE(shown.usage.isEmpty()) << shown.usage.join(QLatin1Char(' ')).toStdString();

  // Delete: the four finished go, the failed and the pending stay; one usage event.
  ASSERT_TRUE(shown.clean(true));
  ASSERT_TRUE(pumpUntil([&] { return shown.window->model()->rowCount() == 2; }, nullptr, 20));
  EXPECT_EQ(shown.usage, QStringList{QStringLiteral("Advanced_CleanAll")});
  h.history->store().flush();
  EXPECT_EQ(storedRows(*h.local), 2);

  // Nothing finished is left: the button asks nothing and counts nothing.
  shown.window->cleanButton()->click();
  QApplication::processEvents();
  EXPECT_EQ(shown.window->findChild<QMessageBox*>(), nullptr);
  EXPECT_EQ(shown.usage.size(), 1);
}

namespace {

// The history's neighbours, able to hold a move after its first chunk reached the server until
// the test lets it go on.
class HeldAfterFirstChunk : public HistoryNeighbours {
 public:
  std::atomic<bool> hold{false};
  Latch reached, release;
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override {
    HistoryNeighbours::UpdatePartiaCount(op, count);
    if (hold.exchange(false)) {
      reached.raise();
      (void)release.wait(std::chrono::seconds(60));
    }
  }
};

// The fault proxy's rules, read again whenever the file changes; none at first.
struct RulesFile {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("rules"));
  explicit RulesFile(HistoryAccount& account) {
    write({});
    account.proxyOptions = {QStringLiteral("--rules-file"), path};
  }
  void write(const QStringList& rules) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(rules.join(QLatin1Char('\n')).toUtf8() + "\n");
  }
};

// The messages moved to the Archive, and the move's record once it ended (null if it did not).
OpModelPtr movedToArchive(HistoryAccount& t, const QList<LightModelPtr>& messages) {
  t.ops().MoveMessages(messages, t.inbox, t.archive, false);
  const OpModelPtr move = t.newest();
  return t.settles(move) ? move : nullptr;
}

}  // namespace

TEST(HistoryWindowImap, CancelOnARunningMoveOfFortyStopsItAndTakesBackWhatHadMoved) {
  SKYLARK_REQUIRE_SERVERS();
  HistoryAccount t;
  auto held = std::make_shared<HeldAfterFirstChunk>();
  t.neighbours = held;
  ASSERT_TRUE(t.start(251, 40, QStringLiteral("cancel"))) << t.why;
  ShownWindow shown(t.history);

  held->hold = true;
  t.ops().MoveMessages(t.messagesOf(t.inbox), t.inbox, t.archive, false);
  const OpModelPtr move = t.newest();
  ASSERT_TRUE(held->reached.wait(std::chrono::seconds(90))) << "the first chunk did not reach the server";
  // The row as it runs: a solid "Running" badge, the count, and Cancel only.
  ASSERT_TRUE(pumpUntil([&] { return shown.window->model()->rowAt(0).count == QStringLiteral("10/40"); }, t.live.clock.get(), 20));
  const HistoryRow running = shown.window->model()->rowAt(0);
  EXPECT_EQ(running.status, QStringLiteral("Running"));
  EXPECT_EQ(running.button, HistoryButton::Cancel);
  ASSERT_TRUE(shown.press(move));
  ASSERT_TRUE(pumpUntil([&] { return move->status() == kOpStatusCancelled || move->status() == kOpStatusReverted; }, nullptr, 20));
  held->release.raise();

  // Stopped after its first chunk; what had moved comes back by the record's own revert.
  ASSERT_TRUE(pumpUntil([&] { return move->status() == kOpStatusReverted; }, t.live.clock.get()));
  ASSERT_TRUE(pumpUntil([&] { return serverCount(*t.admin, kInbox) == 40u && serverCount(*t.admin, kArchive) == 0u; },
                        t.live.clock.get()))
      << serverCount(*t.admin, kInbox) << " in the Inbox, " << serverCount(*t.admin, kArchive) << " in the Archive";
  EXPECT_EQ(move->partialCount(), 10);
  EXPECT_EQ(serverSubjects(*t.admin, kInbox), numbered(QStringLiteral("cancel"), 40));
  const qsizetype row = shown.rowShowing(move);
  ASSERT_GE(row, 0);
  EXPECT_EQ(shown.window->model()->rowAt(row).status, QStringLiteral("Reverted"));
  EXPECT_EQ(shown.window->model()->rowAt(row).button, HistoryButton::None);
}

TEST(HistoryWindowImap, RevertOnACompletedMoveAndRedoOnAFailedOneRunFromTheirRows) {
  SKYLARK_REQUIRE_SERVERS();
  HistoryAccount t;
  RulesFile rules(t);
  ASSERT_TRUE(t.start(252, 6, QStringLiteral("revert"))) << t.why;
  ShownWindow shown(t.history);
  const QList<LightModelPtr> messages = t.messagesOf(t.inbox);

  // Revert: the messages back in the Inbox, in the list and on the server.
  const OpModelPtr move = movedToArchive(t, messages.mid(0, 3));
  ASSERT_TRUE(move && move->status() == kOpStatusCompleted);
  ASSERT_TRUE(pumpUntil([&] { return shown.window->model()->rowAt(shown.rowShowing(move)).button == HistoryButton::Revert; }, nullptr, 20));
  const qsizetype rows = shown.window->model()->rowCount();
  ASSERT_TRUE(shown.press(move));
  ASSERT_TRUE(pumpUntil([&] { return move->status() == kOpStatusReverted; }, t.live.clock.get()));
  const OpModelPtr back = t.newest();
  ASSERT_NE(back, move);
  ASSERT_TRUE(pumpUntil([&] { return LiveAccount::settled(back); }, t.live.clock.get()));
  EXPECT_EQ(back->status(), kOpStatusCompleted);
  EXPECT_EQ(serverCount(*t.admin, kInbox), 6u);
  EXPECT_EQ(serverCount(*t.admin, kArchive), 0u);
  for (const LightModelPtr& m : messages.mid(0, 3)) EXPECT_GT(m->UidForFolderId(t.inbox->rowid()), 0);
  // In place: the reverted row is the same record, one row further down for the inverse above it.
  EXPECT_EQ(shown.window->model()->rowCount(), rows + 1);
  EXPECT_EQ(shown.rowShowing(move), 1);
  EXPECT_EQ(shown.window->model()->rowAt(1).status, QStringLiteral("Reverted"));

  // Redo: a move the server refused fails; pressed again once the server takes it, it runs.
  rules.write({QStringLiteral("UID MOVE:*:NO"), QStringLiteral("UID COPY:*:NO")});
  t.ops().MoveMessages(messages.mid(3, 3), t.inbox, t.archive, false);
  const OpModelPtr refused = t.newest();
  ASSERT_TRUE(pumpUntil([&] { return refused->status() == kOpStatusFailed; }, t.live.clock.get()))
      << "status " << refused->status();
  ASSERT_TRUE(pumpUntil([&] { return shown.window->model()->rowAt(0).button == HistoryButton::Redo; }, nullptr, 20));
  EXPECT_EQ(shown.window->model()->rowAt(0).status, QStringLiteral("Failed"));
  rules.write({});
  ASSERT_TRUE(shown.press(refused));
  ASSERT_TRUE(pumpUntil([&] { return refused->status() == kOpStatusCompleted; }, t.live.clock.get()))
      << "status " << refused->status();
  EXPECT_EQ(t.newest(), refused) << "run again in its own row, no new record";
  ASSERT_TRUE(pumpUntil([&] { return serverCount(*t.admin, kArchive) == 3u; }, t.live.clock.get()));
  EXPECT_EQ(serverCount(*t.admin, kInbox), 3u);
}

TEST(HistoryWindowImap, AMoveLeftForLaterSurvivesTheClearingAndRunsWhenTheServerComesBack) {
  SKYLARK_REQUIRE_SERVERS();
  HistoryAccount t;
  RulesFile rules(t);
  ASSERT_TRUE(t.start(253, 4, QStringLiteral("later"))) << t.why;
  ShownWindow shown(t.history);
  const QList<LightModelPtr> messages = t.messagesOf(t.inbox);
  const OpModelPtr done = movedToArchive(t, messages.mid(0, 1));
  ASSERT_TRUE(done && done->status() == kOpStatusCompleted);

  // The server holds no move: every one loses its link before it arrives.
  rules.write({QStringLiteral("UID MOVE:*:DROP_BEFORE"), QStringLiteral("UID COPY:*:DROP_BEFORE")});
  const OpModelPtr later = movedToArchive(t, messages.mid(1, 3));
  ASSERT_TRUE(later && later->status() != kOpStatusCompleted);
  ASSERT_TRUE(shown.clean(true));
  ASSERT_TRUE(pumpUntil([&] { return shown.window->model()->rowCount() == 1; }, nullptr, 20));
  EXPECT_EQ(shown.window->model()->recordAt(0), later);
  t.history->store().flush();
  EXPECT_EQ(storedRows(*t.local), 1);

  // The server back: the account's return carries the same record to its end.
  rules.write({});
  t.history->RedoOperations(t.live.account);
  ASSERT_TRUE(pumpUntil([&] { return later->status() == kOpStatusCompleted; }, t.live.clock.get())) << "status " << later->status();
  ASSERT_TRUE(pumpUntil([&] { return serverCount(*t.admin, kArchive) == 4u; }, t.live.clock.get()));
  EXPECT_EQ(serverCount(*t.admin, kInbox), 0u);
  ASSERT_TRUE(pumpUntil([&] { return shown.window->model()->rowAt(0).status == QStringLiteral("Completed"); }, nullptr, 20));
}

// A record read back from Local.db (as at every start) finds its messages through their account's
// queue. Its first row is drawn at once without the main thread waiting on that queue; the
// subject follows once a worker has found the messages.
TEST(HistoryWindowImap, ARecordReadBackFromTheStoreIsDrawnWithoutTheMainThreadWaitingForItsMessages) {
  SKYLARK_REQUIRE_SERVERS();
  HistoryAccount t;
  ASSERT_TRUE(t.start(255, 3, QStringLiteral("readback"))) << t.why;
  const QList<LightModelPtr> messages = t.messagesOf(t.inbox);
  const OpModelPtr move = movedToArchive(t, messages.mid(0, 2));
  ASSERT_TRUE(move && move->status() == kOpStatusCompleted);
  t.history->store().flush();

  auto readBack = Operations::create(t.local, UndoStack::create(t.live.clock), t.list, t.live.clock);
  readBack->Initialize();
  ASSERT_GE(readBack->numberOfRows(), 1);
  const OpModelPtr restored = readBack->recordAtRow(0);
  ASSERT_TRUE(restored && restored->awaitsLookup()) << "the record read back holds its messages' row ids only";
  auto model = HistoryTableModel::create(readBack);
  skylark::testing::RecordedFaults faults;
  HistoryRow first;
  ASSERT_TRUE(skylark::testing::runOnMainQueue([&] { first = model->rowAt(0); }));
  EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join(u'\n').toStdString();
  EXPECT_EQ(first.status, QStringLiteral("Completed"));
  EXPECT_EQ(first.button, HistoryButton::Revert);
  const QString subject = messages.first()->subject().value_or(QString());
  ASSERT_FALSE(subject.isEmpty());
  ASSERT_TRUE(pumpUntil([&] { return model->rowAt(0).subject == subject; }, nullptr, 20))
      << "the subject did not follow: " << model->rowAt(0).subject.toStdString();
  EXPECT_EQ(model->rowAt(0).folders, QStringLiteral("Inbox -> Archive"));
  EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join(u'\n').toStdString();
}
