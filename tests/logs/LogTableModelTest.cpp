// The log window's rows over a real store: newest first, the level × code filters as id lists,
// pages read ahead into a bounded cache, Clean deleting what was counted.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/LogController.h"
#include "logs/LogStore.h"
#include "logs/LogTableModel.h"
#include "platform/foundation/MainQueue.h"

using namespace skylark;

namespace {

constexpr qint64 kRows = 10'000;
const qint64 kCodes[] = {OpSync, OpFetch, 40000};

// Row i (from 0) is id i + 1 of a fresh file: level 1–4 in turn, one of three codes in turn, the
// first half an earlier launch.
LogRow fixtureRow(qint64 i) {
  LogRow row;
  row.sessionx = i < kRows / 2 ? 1 : 2;
  row.typex = 1 + i % 4;
  row.codex = kCodes[i % 3];
  row.datex = 1'700'000'000 + i;
  row.versionx = QStringLiteral("1.0");
  row.logx = QStringLiteral("row %1").arg(i);
  return row;
}

bool settled(LogTableModel& model) {
  return MainQueue::shared()->pumpUntil([&] { return !model.reading(); }, std::chrono::seconds(20));
}

// The row's text once its page came; "" when it never does.
QString textAt(LogTableModel& model, qsizetype row) {
  const LogRow* r = nullptr;
  MainQueue::shared()->pumpUntil([&] { return (r = model.rowAt(row)) != nullptr; }, std::chrono::seconds(20));
  return r ? r->logx : QString();
}

struct Fixture {
  QTemporaryDir dir;
  std::shared_ptr<LogStore> store = LogStore::create(dir.path());
  Fixture() {
    for (qint64 i = 0; i < kRows; ++i) store->append(fixtureRow(i));
    store->flush();
  }
};

}  // namespace

TEST(LogTableModel, UnfilteredRowsAreTheWholeStoreNewestFirstWithThisLaunchMarked) {
  Fixture f;
  auto model = LogTableModel::create(f.store, 2);
  ASSERT_TRUE(settled(*model));
  ASSERT_EQ(model->rowCount(), kRows);
  EXPECT_EQ(model->storedCount(), kRows);
  EXPECT_EQ(textAt(*model, 0), QStringLiteral("row 9999"));
  EXPECT_EQ(textAt(*model, kRows - 1), QStringLiteral("row 0"));
  const LogRow* newest = model->rowAt(0);
  ASSERT_TRUE(newest);
  EXPECT_TRUE(model->isCurrent(*newest));
  const LogRow* oldest = model->rowAt(kRows - 1);
  ASSERT_TRUE(oldest);
  EXPECT_FALSE(model->isCurrent(*oldest));
  EXPECT_EQ(oldest->versionx, QStringLiteral("1.0"));
  EXPECT_EQ(oldest->codex, OpSync);
  // Every row once through, in order: the cache stays bounded and the rows stay right.
  for (qsizetype r = 0; r < kRows; r += 97) ASSERT_EQ(textAt(*model, r), QStringLiteral("row %1").arg(kRows - 1 - r)) << r;
}

TEST(LogTableModel, TheLevelAndCodeFiltersKeepExactlyTheirRows) {
  Fixture f;
  auto model = LogTableModel::create(f.store, 2);
  ASSERT_TRUE(settled(*model));
  const QList<qint64> levels = LogTableModel::levels();
  const QList<qint64> codes{0, OpSync, OpFetch, 40000, OpFlag};
  for (qint64 level : levels) {
    for (qint64 code : codes) {
      model->setLevel(level);
      model->setCode(code);
      ASSERT_TRUE(settled(*model));
      std::vector<qint64> expected;  // row indexes, newest first
      for (qint64 i = kRows - 1; i >= 0; --i) {
        const LogRow row = fixtureRow(i);
        if ((level == 0 || row.typex == level) && (code == 0 || row.codex == code)) expected.push_back(i);
      }
      ASSERT_EQ(model->rowCount(), qsizetype(expected.size())) << "level " << level << " code " << code;
      if (expected.empty()) continue;
      const qsizetype n = qsizetype(expected.size());
      for (qsizetype r : {qsizetype(0), n / 2, n - 1}) {
        const QString text = textAt(*model, r);
        EXPECT_EQ(text, QStringLiteral("row %1").arg(expected[size_t(r)])) << "level " << level << " code " << code << " row " << r;
        const LogRow* row = model->rowAt(r);
        ASSERT_TRUE(row);
        if (level) {
          EXPECT_EQ(row->typex, level);
        }
        if (code) {
          EXPECT_EQ(row->codex, code);
        }
      }
    }
  }
}

TEST(LogTableModel, CleanDeletesTheCountedRowsAndSaysHowMany) {
  Fixture f;
  auto model = LogTableModel::create(f.store, 2);
  ASSERT_TRUE(settled(*model));
  EXPECT_EQ(LogTableModel::cleanQuestion(model->storedCount()), QStringLiteral("Delete all 10000 log entries?"));
  qint64 deleted = -2;
  model->clean([&](qint64 n) { deleted = n; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return deleted != -2; }, std::chrono::seconds(20)));
  EXPECT_EQ(deleted, kRows);
  EXPECT_EQ(LogTableModel::cleanedText(deleted), QStringLiteral("10000 log entries deleted."));
  ASSERT_TRUE(settled(*model));
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->storedCount(), 0);
  // Rows written afterwards are shown by Refresh, under a filter too.
  f.store->append(fixtureRow(3));
  f.store->flush();
  model->setLevel(4);
  ASSERT_TRUE(settled(*model));
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(textAt(*model, 0), QStringLiteral("row 3"));
}

TEST(LogTableModel, WithoutAStoreThereAreNoRowsAndCleanSaysItDeletedNothing) {
  std::shared_ptr<LogStore> store;
  auto model = LogTableModel::create(store, 1);
  ASSERT_TRUE(settled(*model));
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->rowAt(0), nullptr);
  qint64 deleted = -2;
  model->clean([&](qint64 n) { deleted = n; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return deleted != -2; }, std::chrono::seconds(20)));
  EXPECT_EQ(deleted, -1) << "nothing to delete from is said, not counted as done";
}

// A row's cells' texts come with its page, made where the page was read: a draw formats nothing.
// A line break in a logged answer becomes a space, so the row stays one line.
TEST(LogTableModel, ARowsCellTextsComeWithItsPage) {
  QTemporaryDir dir;
  auto store = LogStore::create(dir.path());
  LogRow row = fixtureRow(3);
  row.logx = QStringLiteral("* OK first\r\n* second line");
  row.accx = QStringLiteral("alice@example.com");
  store->append(row);
  store->flush();
  auto model = LogTableModel::create(store, 1);
  ASSERT_TRUE(settled(*model));
  const ShownLogRow* shown = nullptr;
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return (shown = model->shownAt(0)) != nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(shown->texts, LogTableModel::cellTexts(row));
  ASSERT_EQ(shown->texts.size(), 9);
  EXPECT_EQ(shown->texts[1], LogTableModel::levelText(row.typex));
  EXPECT_EQ(shown->texts[5], QStringLiteral("* OK first  * second line"));
  EXPECT_EQ(shown->texts[6], QString::number(row.codex));
  EXPECT_EQ(shown->texts[7], QStringLiteral("alice@example.com"));
  EXPECT_FALSE(shown->texts[4].isEmpty()) << "no date";
}
