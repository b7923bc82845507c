// The history window's rows: one table of records against what each row shows, its one button
// and its tip; then the rows following the history as it changes, and its clearing.
#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include "accounts/AccountModel.h"
#include "logs/HistoryTableModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "ops/Operations.h"
#include "ops/UndoStack.h"
#include "platform/foundation/MainQueue.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;

namespace {

FolderPtr folderWithRow(qint64 rowid) {
  FolderPtr f = FolderModel::init();
  f->setRowid(rowid);
  return f;
}

LightModelPtr messageWithSubject(qint64 rowid, const QString& subject) {
  LightModelPtr m = LightModel::init();
  m->setRowid(rowid);
  auto detail = std::make_shared<LightModelExtension>();
  detail->fullLoaded.store(true);
  detail->_subject.set(subject);
  m->set_realExt(detail);
  return m;
}

OpModelPtr record(qint64 type, qint64 status, const QStringList& subjects, qint64 done = 0) {
  auto op = std::make_shared<OpModel>(type, folderWithRow(1), type == kOpTypeMove || type == kOpTypeCopy || type == kOpTypeTransfer ||
                                                                   type == kOpTypeClone
                                                               ? folderWithRow(2)
                                                               : FolderPtr());
  QList<LightModelPtr> records;
  QList<qint64> uids;
  for (qsizetype i = 0; i < subjects.size(); ++i) {
    records << messageWithSubject(1000 + i, subjects[i]);
    uids << 100 + i;
  }
  op->addFolderMessages(std::make_shared<OpFoldersMessages>(folderWithRow(1), records, uids));
  op->setStatus(status);
  op->setPartialCount(done);
  return op;
}

QStringList repeated(const QString& s, int n) {
  QStringList out;
  for (int i = 0; i < n; ++i) out << s;
  return out;
}

}  // namespace

TEST(HistoryRows, EachRecordShowsItsBadgesCountOneButtonSubjectAndTip) {
  const QString longSubject(81, QLatin1Char('x'));
  struct Case {
    const char* name;
    qint64 type, status;
    QStringList subjects;
    qint64 done;
    const char* badge;
    bool strong;
    const char* typeText;
    QString count;
    HistoryButton button;
    QString subject;
    QString tip;
  };
  const QStringList forty = repeated(QStringLiteral("Report"), 40);
  const Case cases[] = {
      {"running", kOpTypeMove, kOpStatusRunning, forty, 12, "Running", true, "Move", "12/40", HistoryButton::Cancel, "Report",
       forty.join('\n')},
      {"pending", kOpTypeCopy, kOpStatusPending, {"a < b"}, 0, "Pending", true, "Copy", "1", HistoryButton::Cancel, "a < b", "a < b"},
      {"completed", kOpTypeMove, kOpStatusCompleted, forty, 40, "Completed", false, "Move", "40/40", HistoryButton::Revert, "Report",
       forty.join('\n')},
      {"transfer", kOpTypeTransfer, kOpStatusCompleted, {"<b>bold</b>"}, 1, "Completed", false, "Transfer", "1/1", HistoryButton::None,
       "<b>bold</b>", "<b>bold</b>"},
      {"clone", kOpTypeClone, kOpStatusCompleted, {"A"}, 1, "Completed", false, "Clone", "1/1", HistoryButton::None, "A", "A"},
      {"failed", kOpTypeRemove, kOpStatusFailed, {"<img src=\"file:///etc/passwd\">"}, 0, "Failed", true, "Remove", "1",
       HistoryButton::Redo, "<img src=\"file:///etc/passwd\">", "<img src=\"file:///etc/passwd\">"},
      {"cancelled", kOpTypeDelete, kOpStatusCancelled, {""}, 0, "Canceled", false, "Delete", "1", HistoryButton::None, "No Subject", ""},
      {"reverted", kOpTypeMove, kOpStatusReverted, {"A", "B"}, 0, "Reverted", false, "Move", "2", HistoryButton::None, "A", "A\nB"},
      {"scheduled", kOpTypeMark, kOpStatusScheduled, {longSubject}, 0, "Scheduled", false, "Mark", "1", HistoryButton::None,
       QString(80, 'x') + "...", QString(80, 'x') + "..."},
      {"hundred", kOpTypeMove, kOpStatusFailed, repeated("S", 100), 0, "Failed", true, "Move", "100", HistoryButton::Redo, "S",
       repeated("S", 100).join('\n')},
      {"hundred and one", kOpTypeMove, kOpStatusFailed, repeated("S", 101), 0, "Failed", true, "Move", "101", HistoryButton::Redo, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpModelPtr op = record(c.type, c.status, c.subjects, c.done);
    const HistoryRow row = HistoryTableModel::describe(*op);
    EXPECT_EQ(row.status, QLatin1String(c.badge));
    EXPECT_EQ(row.strongStatus, c.strong);
    EXPECT_EQ(row.type, QLatin1String(c.typeText));
    EXPECT_EQ(row.count, c.count);
    EXPECT_EQ(row.button, c.button);
    EXPECT_EQ(row.subject, c.subject) << "shown as typed";
    QList<QString> subjects(c.subjects.begin(), c.subjects.end());
    const QString tip = HistoryTableModel::toolTipFor(subjects, op->count());
    EXPECT_EQ(tip, c.tip);
  }
}

// The row's account picture is the source folder's account's, scaled once for the 15-point place;
// no picture without one.
TEST(HistoryRows, TheAccountPictureOfTheSourceFolderIsScaledForItsPlace) {
  const AccountModelPtr account = AccountModel::create();
  QImage picture(64, 48, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  account->updateSettings([&picture](AccountSettings& s) { s.profileIcon = picture; });
  const OpModelPtr op = record(kOpTypeMove, kOpStatusCompleted, {QStringLiteral("A")}, 1);
  op->folder()->setAcc(account);
  const HistoryRow row = HistoryTableModel::describe(*op);
  ASSERT_FALSE(row.picture.isNull());
  EXPECT_EQ(row.picture.deviceIndependentSize(), QSizeF(15, 15));
  EXPECT_EQ(row.picture.pixelColor(10, 10), QColor(Qt::red));

  account->updateSettings([](AccountSettings& s) { s.profileIcon = QImage(); });
  const OpModelPtr plain = record(kOpTypeMove, kOpStatusCompleted, {QStringLiteral("A")}, 1);
  plain->folder()->setAcc(account);
  EXPECT_TRUE(HistoryTableModel::describe(*plain).picture.isNull());
}

TEST(HistoryRows, TheRowsFollowTheHistoryAndClearingKeepsWhatIsStillToBeDone) {
  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  auto history = Operations::create(db, UndoStack::create());
  history->Initialize();
  OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);

  struct Heard final : HistoryTableModel::Listener {
    QStringList events;
    void rowInserted(qsizetype row) override { events << QStringLiteral("insert %1").arg(row); }
    void rowChanged(qsizetype row) override { events << QStringLiteral("change %1").arg(row); }
    void reloaded() override { events << QStringLiteral("reload"); }
  };
  auto heard = std::make_shared<Heard>();
  auto model = HistoryTableModel::create(history);
  model->setListener(heard);

  const OpModelPtr done = history->AddOperation(kOpTypeMove, record(kOpTypeMove, 1, {"first"})->opFolderMessages(), 0,
                                                folderWithRow(1), folderWithRow(2), false);
  const OpModelPtr waiting = history->AddOperation(kOpTypeMove, record(kOpTypeMove, 1, {"second"})->opFolderMessages(), 0,
                                                   folderWithRow(1), folderWithRow(2), false);
  history->UpdateOpStatus(done, kOpStatusRunning);
  history->UpdateOpStatus(done, kOpStatusCompleted);
  MainQueue::shared()->pump();
  // Rows are where the records are when the change is heard: the first insert, heard after the
  // second, is at row 1 by then.
  EXPECT_EQ(heard->events, (QStringList{"insert 1", "insert 0", "change 1", "change 1"}));
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->rowAt(0).subject, QStringLiteral("second")) << "newest first";
  EXPECT_EQ(model->rowAt(1).button, HistoryButton::Revert);
  EXPECT_EQ(model->toolTipText(1), QStringLiteral("first"));

  EXPECT_EQ(model->finishedCount(), 1);
  EXPECT_EQ(HistoryTableModel::cleanQuestion(3), QStringLiteral("Delete 3 finished operations? Operations still to be carried out stay."));
  EXPECT_EQ(model->cleanFinished(), 1);
  MainQueue::shared()->pump();
  EXPECT_EQ(heard->events.last(), QStringLiteral("reload"));
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->recordAt(0), waiting) << "the pending record stays";
  EXPECT_EQ(model->rowAt(0).button, HistoryButton::Cancel);
  history->store().flush();
}
