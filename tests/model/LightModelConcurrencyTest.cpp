// The record's concurrency contract: a reader of an object field or of the folder map always gets
// a complete value that some writer wrote, while other threads keep replacing it. Run under
// ThreadSanitizer too (-DSKYLARK_SANITIZE=thread).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelFakes.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Sets three writer threads and three reader threads on one record and counts the reads that no
// writer could have produced; two single-threaded cases then cover equality and the growth of the
// folder map. Stored entries follow one pattern, so a reader can judge a snapshot without knowing
// which writer ran last. Readers report through an atomic counter that is checked after the joins.
// The writers are joined first, then stop is set, then the readers are joined, so reading goes on
// for as long as anything is written.
constexpr int kRounds = 4000;

// Every entry any writer stores: uid ten times the folder, flags seen or seen+flagged.
bool validEntry(const FolderEntry& e) {
  // Folders 1 to 4 come from the whole-map replacements, and 50 is the one that the third writer
  // keeps adding and taking out.
  const bool knownFolder = e.folder == 1 || e.folder == 2 || e.folder == 3 || e.folder == 4 || e.folder == 50;
  return knownFolder && e.uid == e.folder * 10 && (e.flags == 2 || e.flags == 6);
}

bool validMap(const FolderEntries& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!validEntry(entries[i])) return false;
    // Folders must rise strictly, which refuses a duplicate as well as a wrong order.
    if (i > 0 && entries[i - 1].folder >= entries[i].folder) return false;
  }
  // The largest replacement has four entries and folder 50 may be beside them, so five is the most
  // a complete map can hold.
  return entries.size() <= 5;
}

TEST(LightModelConcurrency, ReadersSeeOnlyValuesThatWereWritten) {
  ScopedModelServices services;
  auto first = std::make_shared<FakeAccount>(1), second = std::make_shared<FakeAccount>(2);
  auto lm = LightModel::initWithAccount(first);
  const FolderPtr folder = first->addFolder(1, QStringLiteral("INBOX"), kFolderInbox);
  std::vector<DetailPtr> details;
  for (int i = 0; i < 3; ++i) {
    DetailPtr d = LightModelExtension::initWithLightModel(lm);
    // The numbers 101 to 103 mark the details, so a reader can tell that it got one of these
    // three.
    d->tempUid = 101 + i;
    details.push_back(d);
  }
  std::vector<std::shared_ptr<const QList<FolderPtr>>> lists;
  for (int n = 1; n <= 3; ++n) lists.push_back(std::make_shared<const QList<FolderPtr>>(QList<FolderPtr>(n, folder)));
  // Folder 1 has uid 10 in each map, which lets the readers test that uid whichever map is in
  // place. The sizes 1, 2 and 4 make the replacements change the room needed.
  const std::vector<FolderEntries> maps = {{{1, 10, 2}}, {{1, 10, 2}, {2, 20, 6}}, {{1, 10, 6}, {2, 20, 2}, {3, 30, 2}, {4, 40, 6}}};
  lm->SetFolderEntries(maps[0]);

  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, reads{0};
  auto check = [&](bool ok) {
    if (!ok) failures.fetch_add(1);
  };
  std::vector<std::thread> threads;
  // Writers: the account back link, the detail, the fast folder list, and the folder map (whole
  // replacements moving between inline and heap room, single inserts and removals, flag changes).
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The account is swapped but never cleared, so readers may insist on one. The detail and the
      // list are set to null in some rounds (i % 4 == 3 and i % 5 == 4), so readers must accept
      // their absence.
      lm->setAcc(i % 2 ? second : first);
      lm->set_realExt(i % 4 == 3 ? nullptr : details[size_t(i % 3)]);
      lm->set_foldersCache(i % 5 == 4 ? nullptr : lists[size_t(i % 3)]);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) lm->SetFolderEntries(maps[size_t(i % 3)]);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Uid 500 keeps to the ten-times pattern. The two flag calls below write opposite values in
      // the same round, 2 then 6 or 6 then 2, so the flags keep changing under the readers.
      lm->InsertFolderEntry({50, 500, 2});
      lm->SetFolderFlags(1, i % 2 ? 6 : 2);
      lm->setflags(i % 2 ? 2 : 6);
      lm->TakeFolderEntry(50);
    }
  });
  // Readers.
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      // At least one full read each, even when the writers are done before a reader starts.
      do {
        const AccountPtr account = lm->acc();
        check(account && (account->rowid() == 1 || account->rowid() == 2));
        // The pointer is read once and the checks use that copy; a second read of the field could
        // already give null or another detail.
        if (const DetailPtr d = lm->_realExt()) check(d->tempUid.load() >= 101 && d->tempUid.load() <= 103);
        if (const auto list = lm->_foldersCache()) check(!list->isEmpty() && list->size() <= 3 && list->first() == folder);
        check(validMap(lm->FolderEntriesSnapshot()));
        const qint64 uid = lm->UidForFolderId(1);
        check(uid == 10 || uid == 0);
        const FolderEntriesRead stored = UnarchiveFolderEntries(lm->ArchivedFolderUids());
        check(stored.error.ok() && validMap(stored.entries));
        const FolderUidMap snapshot = lm->FolderUids();
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) check(validEntry({it.key(), it.value()->uid(), it.value()->flags()}));
        const qint64 virtualFlag = lm->VirtualFlag();
        check(virtualFlag == 2 || virtualFlag == 6 || virtualFlag == 0 || virtualFlag == 4);
        reads.fetch_add(1);
      } while (!stop.load());
    });
  }
  // The first three threads are the writers because they were started first; a writer added above
  // must raise the 3 in both loops.
  for (size_t i = 0; i < 3; ++i) threads[i].join();
  stop.store(true);
  for (size_t i = 3; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reads.load(), 0);
  // The last writes are what stays.
  EXPECT_EQ(lm->acc(), second);
  // The last round is 3999: it is odd, so the second account stays, and 3999 % 3 is 0, so maps[0]
  // with its single entry stays. Folder 50 is gone because its writer ends with a removal.
  EXPECT_EQ(lm->FolderEntriesSnapshot().size(), maps[size_t((kRounds - 1) % 3)].size());
}

TEST(LightModelConcurrency, EqualityAndHashDoNotDependOnTheDetail) {
  ScopedModelServices services;
  auto account = std::make_shared<FakeAccount>(3);
  auto local = LightModel::initVoidExtended();
  local->setAcc(account);
  local->setRowid(7);
  // Same account and same row id as the local record, so being local is the only difference the
  // comparison is given.
  auto stored = LightModel::initWithAccount(account);
  stored->setRowid(7);
  const std::size_t before = local->hash();
  EXPECT_FALSE(local->isEqualToModel(stored));
  local->UnloadRealExt();
  EXPECT_TRUE(local->isLocal()) << "local-ness belongs to the record, not to its detail";
  EXPECT_EQ(local->hash(), before);
  EXPECT_FALSE(local->isEqualToModel(stored));
}

TEST(LightModelConcurrency, MapGrowsPastItsInlineRoomAndBack) {
  auto lm = LightModel::init();
  // Inserted from 10 down to 1, so each new entry belongs in front of those already there, and the
  // sorted keys below are not just the order of insertion.
  for (qint64 f = 10; f >= 1; --f) EXPECT_TRUE(lm->InsertFolderEntry({f, f * 10, 2}));
  EXPECT_FALSE(lm->InsertFolderEntry({5, 99, 2})) << "an existing entry stays";
  EXPECT_EQ(lm->FolderUidsCount(), 10u);
  EXPECT_EQ(lm->FolderUidsKeys(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(lm->UidForFolderId(5), 50);
  for (qint64 f = 1; f <= 9; ++f) EXPECT_TRUE(lm->TakeFolderEntry(f));
  EXPECT_EQ(lm->UidForFolderId(10), 100);
  lm->SetFolderEntries({{3, 30, 2}});
  EXPECT_EQ(lm->FolderEntriesSnapshot(), (FolderEntries{{3, 30, 2}}));
  // A separator takes no entries: the insert answers false and the count stays at zero.
  auto separator = LightModel::initSeparator(QDateTime::currentDateTimeUtc());
  EXPECT_FALSE(separator->InsertFolderEntry({1, 1, 2}));
  EXPECT_EQ(separator->FolderUidsCount(), 0u);
}

}  // namespace
