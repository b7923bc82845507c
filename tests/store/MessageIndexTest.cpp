// The in-memory index: replacement by row id, local-day filters, folder filter, TrashFakes.
#include <gtest/gtest.h>

#include <QDate>

#include "core/LogSink.h"
#include "store/MessageIndex.h"
#include "StoreTestSupport.h"

using namespace skylark;
using namespace skylark::storetest;

namespace {

// Passing {} as the date gives an invalid QDateTime, not the default of now; the folder tests do
// so because the date plays no part in them. Each record gets its own folder dictionary, so
// changing one leaves the others alone.
LightModelPtr record(qint64 rowid, const QDateTime& date = QDateTime::currentDateTime(), const FolderUidMap& folders = {}) {
  LightModelPtr lm = LightModel::init();
  lm->setRowid(rowid);
  lm->setSenderDate(date);
  lm->set_folderUids(std::make_shared<FolderUidDictionary>(folders));
  return lm;
}

// Sorted, so that the expectations do not depend on the order in which the index hands out its
// records.
QList<qint64> rowids(const QList<LightModelPtr>& list) {
  QList<qint64> out;
  for (const auto& lm : list) out << lm->rowid();
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MessageIndex, LaterRecordOfSameRowidWins) {
  MessageIndex index;
  const auto a = record(7), b = record(7);
  index.AddLightMessages({a, b});
  EXPECT_EQ(index.CountLightMessages(), 1u);
  EXPECT_EQ(index.LightMessageForRowId(7), b);
  // Removal goes by row id, and 8 is not in the index, so the count stays at 1.
  index.RemoveLightMessages({record(8)});
  EXPECT_EQ(index.CountLightMessages(), 1u);
  index.CleanLightMessages();
  EXPECT_EQ(index.CountLightMessages(), 0u);
}

TEST(MessageIndex, DayFiltersFollowLocalMidnight) {
  const QDateTime todayStart = QDate::currentDate().startOfDay();
  MessageIndex index;
  index.AddLightMessages({record(1, todayStart.addSecs(-60)),  // 23:59 yesterday
                          record(2, todayStart),               // 00:00 today
                          record(3, todayStart.addDays(-2))});
  // Record 3 lies two days back and belongs to neither filter; record 1 misses today by one
  // minute.
  EXPECT_EQ(rowids(index.LightMessagesByToday()), QList<qint64>{2});
  EXPECT_EQ(rowids(index.LightMessagesByYesterday()), QList<qint64>{1});
}

TEST(MessageIndex, FolderFilterLeavesOutPlaceholdersAndOtherFolders) {
  MessageIndex index;
  // All three differ only in their folders: a real uid in folder 5, a placeholder (the negated row
  // id, -2) in folder 5, and a real uid in another folder.
  index.AddLightMessages({record(1, {}, folderMap({{5, 10}})), record(2, {}, folderMap({{5, -2}})), record(3, {}, folderMap({{6, 3}}))});
  EXPECT_EQ(rowids(index.LightMessagesByFolderId(5)), QList<qint64>{1});
}

TEST(MessageIndex, TrashFakesDropsPlaceholdersAndOrphans) {
  MessageIndex index;
  // Three outcomes: the first record has nothing but a placeholder and is deleted, the second
  // loses folder 5 and keeps folder 6, and the third is not touched and so reaches neither
  // callback.
  const auto orphan = record(1, {}, folderMap({{5, -1}}));
  const auto mixed = record(2, {}, folderMap({{5, -2}, {6, 20}}));
  const auto clean = record(3, {}, folderMap({{6, 30}}));
  index.AddLightMessages({orphan, mixed, clean});
  QList<qint64> updated, deleted;
  auto sink = std::make_shared<MemoryLogSink>();
  ScopedLogSink scoped(sink);
  MessageIndex::TrashFakesCalls calls;
  calls.updateFolderMap = [&](const LightModelPtr& lm) {
    updated << lm->rowid();
    return true;
  };
  calls.deleteOrphan = [&](const LightModelPtr& lm) {
    // The index queue is free again here: the store may be reached without deadlock.
    EXPECT_EQ(index.LightMessageForRowId(lm->rowid()), nullptr);
    deleted << lm->rowid();
    return true;
  };
  EXPECT_EQ(index.TrashFakes(calls), 1u);
  EXPECT_EQ(updated, QList<qint64>{2});
  EXPECT_EQ(deleted, QList<qint64>{1});
  EXPECT_EQ(mixed->FolderUidsKeys(), QList<qint64>{6});
  EXPECT_EQ(index.CountLightMessages(), 2u);

  // The first run left only real uids behind, so a second one finds no orphan and has no map to
  // write.
  updated.clear();
  deleted.clear();
  EXPECT_EQ(index.TrashFakes(calls), 0u);
  EXPECT_TRUE(updated.isEmpty());
}

}  // namespace
