// The folder's message map: look-ups, placeholders becoming server uids, concurrent adds, and
// detaching every record.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "FolderFakes.h"
#include "platform/foundation/MainQueue.h"

namespace skylark::testing {
namespace {

class FolderMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    account = makeAccount(1);
    services.app->accounts << account;
    folder = account->add(30, QStringLiteral("Work"));
  }
  LightModelPtr record(qint64 rowid) {
    auto m = LightModel::initWithAccount(account);
    m->setRowid(rowid);
    return m;
  }
  FolderModel::UidRecords byUid(std::initializer_list<std::pair<qint64, LightModelPtr>> entries) {
    FolderModel::UidRecords out;
    for (const auto& [uid, r] : entries) out.insert(uid, r);
    return out;
  }

  ScopedFolderServices services;
  std::shared_ptr<FolderTestAccount> account;
  FolderPtr folder;
};

TEST_F(FolderMessages, EmptyMap) {
  EXPECT_EQ(folder->Countx(), 0u);
  EXPECT_TRUE(folder->Messages().isEmpty());
  EXPECT_TRUE(folder->LastXMessages(5).isEmpty());
  EXPECT_FALSE(folder->MaxUid());
  EXPECT_FALSE(folder->MinUid());
}

TEST_F(FolderMessages, LookUpsByUid) {
  auto a = record(1), b = record(2), c = record(3);
  folder->AddMessagesWithUids(byUid({{3, a}, {9, b}, {-12, c}}));
  EXPECT_EQ(*folder->MaxUid(), 9);
  EXPECT_EQ(*folder->MinUid(), -12);
  EXPECT_EQ(folder->FakeUids(), QList<qint64>{-12});
  EXPECT_EQ(folder->NotFakeMessages(), (QList<LightModelPtr>{a, b}));
  EXPECT_EQ(folder->FakeMessages(), QList<LightModelPtr>{c});
  EXPECT_EQ(folder->MessagesForUids({9, -12, 0, 7}), QList<LightModelPtr>{b});
  EXPECT_TRUE(folder->MessagesForUids({}).isEmpty());
  EXPECT_TRUE(folder->isPresentUid(-12));
  folder->RemoveMessagesWithUidsArray({3, 9});
  EXPECT_EQ(folder->Uids(), QList<qint64>{-12});
}

TEST_F(FolderMessages, RecordWithoutEntrySitsUnderZero) {
  auto a = record(1);
  folder->AddMessages({a});
  EXPECT_EQ(folder->Countx(), 1u);
  EXPECT_EQ(folder->Uids(), QList<qint64>{0});
  EXPECT_TRUE(folder->FakeMessages().isEmpty());
  EXPECT_TRUE(folder->NotFakeMessages().isEmpty());
}

TEST_F(FolderMessages, NewestFirst) {
  QList<LightModelPtr> records;
  for (int i = 1; i <= 4; ++i) {
    auto m = record(i);
    m->setSenderDate(QDateTime::fromSecsSinceEpoch(1000 * i));
    records << m;
    folder->AddMessagesWithUids(byUid({{i, m}}));
  }
  EXPECT_TRUE(folder->LastXMessages(0).isEmpty());
  EXPECT_EQ(folder->LastXMessages(10), (QList<LightModelPtr>{records[3], records[2], records[1], records[0]}));
  EXPECT_EQ(folder->LastXMessages(2), (QList<LightModelPtr>{records[3], records[2]}));
}

// A placeholder becoming the server's uid leaves one entry, under the new uid, whichever way the
// record arrives there.
TEST_F(FolderMessages, PlaceholderToServerUidLeavesNoStaleEntry) {
  auto m = record(5);
  m->CopyToFolder(folder);
  EXPECT_EQ(folder->Uids(), QList<qint64>{-5});
  m->AddForcingFolder(folder, 120);
  EXPECT_EQ(folder->Uids(), QList<qint64>{120});

  // Bulk add after the record's entry changed underneath the map.
  auto n = record(6);
  n->CopyToFolder(folder);
  n->AddFolderInsert(folder, 130, kFlagSeen);
  folder->AddMessages({n});
  EXPECT_EQ(folder->Uids(), (QList<qint64>{120, 130}));

  // Removal by record after the uid changed finds the record wherever it sits.
  n->AddFolderInsert(folder, 140, kFlagSeen);
  folder->RemoveMessages({n});
  EXPECT_EQ(folder->Uids(), QList<qint64>{120});
}

// Large batches are merged in one pass: the same outcome as one record at a time, a later record
// under a uid replacing an earlier one, and a moved record leaving nothing behind.
TEST_F(FolderMessages, LargeBatchesKeepOneRecordPerUidInOrder) {
  QList<LightModelPtr> records;
  for (int i = 1; i <= 200; ++i) {
    auto r = record(i);
    r->AddFolderInsert(folder, 1000 - i, kFlagSeen);  // descending uids, to be sorted
    records << r;
  }
  folder->AddMessages(records.mid(0, 100));
  folder->AddMessages(records.mid(100));
  ASSERT_EQ(folder->Countx(), 200u);
  const QList<qint64> uids = folder->Uids();
  EXPECT_TRUE(std::is_sorted(uids.cbegin(), uids.cend()));
  EXPECT_EQ(folder->MessageForUid(999), records[0]);

  // A second record under a taken uid wins over the first.
  auto other = record(500);
  other->AddFolderInsert(folder, 999, kFlagSeen);
  QList<LightModelPtr> batch = records.mid(150);
  batch << other;
  folder->AddMessages(batch);
  EXPECT_EQ(folder->MessageForUid(999), other);
  EXPECT_EQ(folder->Countx(), 200u);

  // A record whose uid changed behind the map is found wherever it sits (the first record takes
  // uid 999 back as the batch holds it again).
  records[10]->AddFolderInsert(folder, 5000, kFlagSeen);
  folder->AddMessages(records.mid(0, 50));
  EXPECT_EQ(folder->MessageForUid(5000), records[10]);
  EXPECT_FALSE(folder->isPresentUid(1000 - 11));
  folder->RemoveMessages(records.mid(0, 100));
  EXPECT_EQ(folder->Countx(), 100u);
  EXPECT_FALSE(folder->isPresentUid(5000));
  QList<qint64> some;
  for (int i = 100; i < 140; ++i) some << (1000 - (i + 1));
  folder->RemoveMessagesWithUidsArray(some);
  EXPECT_EQ(folder->Countx(), 60u);
}

// Large removals take exactly the named uids out, in any order given, skipping uids the folder
// never held, and keep the rest in order.
TEST_F(FolderMessages, LargeRemovalsTakeOnlyTheNamedUids) {
  FolderModel::UidEntries entries;
  std::vector<LightModelPtr> held;
  for (qint64 uid = 1; uid <= 300; ++uid) {
    held.push_back(record(uid));
    entries.emplace_back(uid * 2, held.back());  // even uids only
  }
  folder->AddMessagesWithUidEntries(entries);
  const auto remaining = [&] { return folder->Uids(); };
  // Every third uid of the first hundred, and odd ones the folder never had, as a sorted map.
  FolderModel::UidRecords byMap;
  for (qint64 uid = 2; uid <= 200; uid += 6) byMap.insert(uid, held[size_t(uid / 2 - 1)]);
  for (qint64 odd = 1; odd < 100; odd += 10) byMap.insert(odd, nullptr);
  folder->RemoveMessagesWithUids(byMap);
  // Descending, then shuffled by halves, through the array form.
  QList<qint64> descending, halves;
  for (qint64 uid = 600; uid > 500; uid -= 2) descending << uid;
  for (qint64 uid = 402; uid <= 450; uid += 2) halves << uid;
  for (qint64 uid = 302; uid <= 350; uid += 2) halves << uid;
  halves << 9999;
  folder->RemoveMessagesWithUidsArray(descending);
  folder->RemoveMessagesWithUidsArray(halves);

  QList<qint64> expected;
  for (qint64 uid = 2; uid <= 600; uid += 2) {
    const bool byMapGone = uid <= 200 && (uid - 2) % 6 == 0;
    const bool arrayGone = uid > 500 || (uid >= 402 && uid <= 450) || (uid >= 302 && uid <= 350);
    if (!byMapGone && !arrayGone) expected << uid;
  }
  EXPECT_EQ(remaining(), expected);
  EXPECT_EQ(folder->MessageForUid(4), held[1]);
  EXPECT_EQ(folder->MessageForUid(500), held[249]);
}

TEST_F(FolderMessages, ConcurrentAddsStoreEachRecordOnce) {
  QList<LightModelPtr> records;
  for (int i = 1; i <= 50; ++i) records << record(i);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < records.size(); ++i) {
        const auto& r = records[(i + t * 7) % records.size()];
        if (t % 2) {
          r->AddFolderReal(folder, r->rowid() + 500, 0);
        } else {
          folder->AddMessagesWithUids(byUid({{r->rowid() + 500, r}}));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(folder->Countx(), 50u);
  for (const auto& r : records) EXPECT_EQ(folder->MessageForUid(r->rowid() + 500), r);
}

TEST_F(FolderMessages, CleanFromDbSparesAFolderWithPlaceholders) {
  auto placeholder = record(1);
  placeholder->CopyToFolder(folder);
  auto real = record(2);
  real->AddFolderReal(folder, 50, 0);
  const int stored = account->storedMaps;
  folder->CleanMessagesFromDb();
  EXPECT_EQ(folder->Countx(), 2u);
  EXPECT_EQ(real->UidForFolderId(folder->rowid()), 50);
  EXPECT_EQ(account->storedMaps, stored);
}

TEST_F(FolderMessages, CleanFromDbStoresEveryChangedMapInOneCall) {
  auto a = record(1), b = record(2), c = record(3);
  a->AddFolderReal(folder, 50, 0);
  b->AddFolderReal(folder, 51, 0);
  c->AddFolderReal(folder, 52, 0);
  const int stored = account->storedMaps, batches = account->storedBatches;
  folder->CleanMessagesFromDb();
  EXPECT_EQ(account->storedBatches, batches + 1);
  EXPECT_EQ(account->storedMaps, stored + 3);
}

TEST_F(FolderMessages, CleanFromDbDetachesEveryRecordAndUpdatesTheList) {
  auto a = record(1), b = record(2);
  a->AddFolderReal(folder, 50, 0);
  b->AddFolderReal(folder, 51, 0);
  services.app->selected = folder;
  folder->CleanMessagesFromDb();
  EXPECT_EQ(folder->Countx(), 0u);
  EXPECT_EQ(a->UidForFolderId(folder->rowid()), 0);
  EXPECT_EQ(b->UidForFolderId(folder->rowid()), 0);
  // The list update runs later on a background queue.
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return services.app->removedCount == 2; },
                                             std::chrono::seconds(10)));
}

}  // namespace
}  // namespace skylark::testing
