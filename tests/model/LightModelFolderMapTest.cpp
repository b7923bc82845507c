// A message's folder map and the folder uid maps it keeps in step: copy, move, force, placeholder
// to real uid, concurrent adds; and the fast folder list.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/ModelFakes.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Takes one record, row id 42, through adds, copies, moves and removals and checks that its folder
// entries and the folders' own uid maps tell the same story. The uid depends on the target: a
// server folder gets the placeholder -42 until a real uid is known, while a local tag uses 42
// itself. account->storedMaps counts saves, which shows whether a call changed anything. The last
// cases read the fast folder list, which is kept between reads and so has to be updated or dropped
// when entries change.
struct FolderMapFixture : ::testing::Test {
  ScopedModelServices services;
  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
  FolderPtr inbox, work, tag;
  LightModelPtr lm;
  void SetUp() override {
    inbox = account->addFolder(1, QStringLiteral("INBOX"), kFolderInbox);
    work = account->addFolder(2, QStringLiteral("Work"));
    tag = account->addFolder(3, QStringLiteral("Tag"));
    tag->setLocalTag(true);
    lm = LightModel::initWithAccount(account);
    lm->setRowid(42);
  }
};

struct MapCase {
  const char* name;
  // Starting entries: folder row id -> (uid, flags).
  std::vector<std::tuple<qint64, qint64, qint64>> start;
  enum Op { Copy, Move, Force } op;
  // A source of 0 means the case has none, and the checks on the source are then skipped. The
  // forced uid is read by Force only.
  qint64 from, to, forcedUid;
  // Expected entry of the target folder, and whether the source entry remains.
  qint64 targetUid, targetFlags;
  bool sourceRemains;
};

// The fixture already derives from Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FolderMapOps : public FolderMapFixture, public ::testing::WithParamInterface<MapCase> {};

TEST_P(FolderMapOps, EntryAndFolderMapAgree) {
  const MapCase& c = GetParam();
  auto folder = [&](qint64 id) { return account->isFolderPresentId(id); };
  // The starting entries go in through AddFolderReal, so the folders' uid maps begin in step with
  // the record.
  for (auto [f, uid, flags] : c.start) ASSERT_TRUE(lm->AddFolderReal(folder(f), uid, flags));
  switch (c.op) {
    case MapCase::Copy: lm->CopyToFolder(folder(c.to)); break;
    case MapCase::Move: lm->MoveFolderFrom(folder(c.from), folder(c.to)); break;
    case MapCase::Force: lm->AddForcingFolder(folder(c.to), c.forcedUid); break;
  }
  const UidFlagsPtr entry = lm->UidFlagsFolderId(c.to);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->uid(), c.targetUid);
  EXPECT_EQ(entry->flags(), c.targetFlags);
  // The folder finds the record under its current uid, and only there.
  EXPECT_EQ(folder(c.to)->MessageForUid(c.targetUid), lm);
  // A count of one shows that the earlier uid is gone: in placeholderToRealUid, 901 must replace
  // -42 in the folder and not stand beside it.
  EXPECT_EQ(folder(c.to)->Countx(), 1u);
  if (c.from) {
    EXPECT_EQ(lm->UidFlagsFolderId(c.from) != nullptr, c.sourceRemains);
    EXPECT_EQ(folder(c.from)->Countx(), c.sourceRemains ? 1u : 0u);
  }
}

// A copy starts as seen (source flags 6 give 2), while a move to a server folder carries the 6
// along and a move to a local tag gives 2. If the target already has {9, 4}, a copy puts -42 in
// place of the uid and keeps flags 4, but a move leaves the whole entry as it is. Moving from a
// folder without an entry still makes one, with flags 0. Forcing a real uid keeps the
// placeholder's flags, here 5.
INSTANTIATE_TEST_SUITE_P(
    Ops, FolderMapOps,
    ::testing::Values(
        MapCase{"copyToServerFolder", {{1, 7, 6}}, MapCase::Copy, 1, 2, 0, -42, 2, true},
        MapCase{"copyKeepsFlagsOfExistingEntry", {{1, 7, 6}, {2, 9, 4}}, MapCase::Copy, 1, 2, 0, -42, 4, true},
        MapCase{"copyToLocalTagUsesRowid", {{1, 7, 6}}, MapCase::Copy, 1, 3, 0, 42, 2, true},
        MapCase{"moveCarriesFlags", {{1, 7, 6}}, MapCase::Move, 1, 2, 0, -42, 6, false},
        MapCase{"moveFromAbsentSourceGivesZeroFlags", {}, MapCase::Move, 1, 2, 0, -42, 0, false},
        MapCase{"moveOntoExistingEntryKeepsIt", {{1, 7, 6}, {2, 9, 4}}, MapCase::Move, 1, 2, 0, 9, 4, false},
        MapCase{"moveToLocalTag", {{1, 7, 6}}, MapCase::Move, 1, 3, 0, 42, 2, false},
        MapCase{"forceNewFolderDefaultsSeen", {}, MapCase::Force, 0, 2, 55, 55, 2, false},
        MapCase{"placeholderToRealUid", {{2, -42, 5}}, MapCase::Force, 0, 2, 901, 901, 5, false}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return info.param.name; });

TEST_F(FolderMapFixture, PlaceholderEntryLeavesTheFolderMap) {
  ASSERT_TRUE(lm->AddFolderReal(work, -42, 2));
  lm->AddForcingFolder(work, 700);
  EXPECT_FALSE(work->MessageForUid(-42));
  EXPECT_EQ(work->MessageForUid(700), lm);
  EXPECT_EQ(work->Uids(), QList<qint64>{700});
}

TEST_F(FolderMapFixture, AddingTwiceAnswersNoAndChangesNothing) {
  ASSERT_TRUE(lm->AddFolderReal(inbox, 7, 2));
  const int stored = account->storedMaps;
  // A different uid and different flags are offered, so an overwrite would show in the checks
  // below.
  EXPECT_FALSE(lm->AddFolderReal(inbox, 8, 0));
  EXPECT_EQ(lm->UidForFolderId(1), 7);
  EXPECT_EQ(lm->UidFlagsFolderId(1)->flags(), 2);
  EXPECT_EQ(account->storedMaps, stored);
}

TEST_F(FolderMapFixture, ConcurrentAddsAreStoredOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> added{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Each thread offers its own uid, 100 to 107, so two adds that both got through could not
      // pass for one.
      if (lm->AddFolderReal(work, 100 + i, 2)) ++added;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(added, 1);
  EXPECT_EQ(account->storedMaps, 1);
  EXPECT_EQ(lm->FolderUidsCount(), 1u);
  EXPECT_EQ(work->Countx(), 1u);
  // Which thread wins is open; the folder must know the record under the uid that the record
  // itself kept.
  EXPECT_EQ(work->MessageForUid(lm->UidForFolderId(2)), lm);
}

TEST_F(FolderMapFixture, ConcurrentRemovesTakeOutOnce) {
  ASSERT_TRUE(lm->AddFolderReal(work, 5, 2));
  const int stored = account->storedMaps;
  std::vector<std::thread> threads;
  // The first removal takes the entry out and saves once; the other seven find nothing and must
  // neither save nor lower the count again.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { lm->RemoveFolderReal(work); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(account->storedMaps, stored + 1);
  EXPECT_EQ(work->Countx(), 0u);
}

TEST_F(FolderMapFixture, InsertLeavesOneEntryAndStoresNothing) {
  lm->AddFolderReal(inbox, 1, 2);
  lm->AddFolderReal(work, 2, 2);
  lm->AddFolderReal(tag, 42, 2);
  const int stored = account->storedMaps;
  // The insert replaces the whole map: the entries for INBOX and Tag go, and Work stays as the
  // only key.
  EXPECT_TRUE(lm->AddFolderInsert(work, 9, 0));
  EXPECT_EQ(lm->FolderUidsKeys(), QList<qint64>{2});
  EXPECT_EQ(account->storedMaps, stored);
}

TEST_F(FolderMapFixture, RandomFolderNeedsARealUid) {
  auto allMail = account->addFolder(6, QStringLiteral("[Gmail]/All Mail"), kFolderAllMail);
  lm->AddFolderReal(inbox, -42, 2);
  lm->AddFolderReal(work, -42, 2);
  // Both entries are placeholders at this point, so there is no folder to offer and the answer is
  // null.
  EXPECT_FALSE(lm->RandomFolder());
  lm->AddFolderReal(allMail, 77, 2);
  // All Mail is the kind to avoid, but it is the only folder with a real uid and is returned all
  // the same.
  EXPECT_EQ(lm->RandomFolderExcept(kFolderAllMail), allMail);
}

TEST_F(FolderMapFixture, FastFolderListSortsDescendingAndSkipsNonCachable) {
  auto archive = account->addFolder(9, QStringLiteral("Archive"));
  auto sent = account->addFolder(5, QStringLiteral("Sent"), kFolderSentMail);
  for (const FolderPtr& f : {inbox, work, archive, sent}) lm->AddFolderReal(f, 10, 2);
  QStringList names;
  for (const FolderPtr& f : lm->FoldersFastt()) names << f->name();
  // Names run from Z to A. Sent has an entry like the others but is of a kind that the list leaves
  // out.
  EXPECT_EQ(names, (QStringList{"Work", "INBOX", "Archive"}));
  // No entry is edited here; Work leaves the list through the diffs alone, and naming Sent, which
  // was not in it, makes no difference.
  lm->updateFolderCacheDiffs({work}, {work, sent});
  names.clear();
  for (const FolderPtr& f : lm->FoldersFastt()) names << f->name();
  EXPECT_EQ(names, (QStringList{"INBOX", "Archive"}));
}

TEST_F(FolderMapFixture, TriangleMarksFollowSelection) {
  auto archive = account->addFolder(9, QStringLiteral("Archive"), kFolderArchive);
  auto drafts = account->addFolder(4, QStringLiteral("Drafts"), kFolderDrafts);
  lm->AddFolderReal(inbox, 10, 2);
  services.app->selected = archive;
  ASSERT_TRUE(lm->FoldersFastForTriangle());
  // The message has no entry in Archive; the mark comes from the selection.
  EXPECT_EQ(*lm->FoldersFastForTriangle(), QList<FolderPtr>{archive});
  services.app->selected = drafts;
  // Null and an empty list are different answers: Drafts gives no list at all, INBOX below gives
  // one with nothing in it, so callers must test the pointer before reading it.
  EXPECT_FALSE(lm->FoldersFastForTriangle());
  services.app->selected = inbox;
  EXPECT_TRUE(lm->FoldersFastForTriangle()->isEmpty());  // INBOX itself left out
}

}  // namespace

TEST_F(FolderMapFixture, AMoveOfEntriesIsOneStepAndADroppedListIsMadeAgainByItsReader) {
  ASSERT_TRUE(lm->InsertFolderEntry({inbox->rowid(), 7, kFlagSeen}));
  ASSERT_TRUE(lm->InsertFolderEntry({tag->rowid(), 9, 0}));
  // This read builds the list before the moves, so there is an outdated one to drop later.
  ASSERT_EQ(lm->FoldersFastt(), (QList<FolderPtr>{tag, inbox}));
  struct Case {
    const char* name;
    qint64 source, target, uid;
    bool moved;
    QList<FolderEntry> after;
  };
  // The cases run in this order on one record, each starting from the entries the one before it
  // left. INBOX's {1, 7} becomes {2, -42} with its seen flag; moved on to Tag, it takes the place
  // of {3, 9} under uid -42 but with Tag's flags 0.
  const Case cases[] = {
      {"no entry for the source: nothing changes", work->rowid(), 5, -1, false, {{1, 7, kFlagSeen}, {3, 9, 0}}},
      {"the source's flags go with it", inbox->rowid(), work->rowid(), -42, true, {{2, -42, kFlagSeen}, {3, 9, 0}}},
      {"an entry the target had gives way, its flags winning", work->rowid(), tag->rowid(), -42, true, {{3, -42, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderEntry left;
    EXPECT_EQ(lm->MoveFolderEntry(c.source, c.target, c.uid, &left), c.moved);
    const FolderEntries now = lm->FolderEntriesSnapshot();
    EXPECT_EQ(QList<FolderEntry>(now.begin(), now.end()), c.after);
  }
  // The list built before the moves reads as none once dropped, and its reader makes it afresh.
  lm->dropFoldersCache();
  // The raw field reads as null after a drop, while FoldersFastt builds the list again from the
  // current entries.
  EXPECT_FALSE(lm->_foldersCache());
  EXPECT_EQ(lm->FoldersFastt(), QList<FolderPtr>{tag}) << "only the tag's entry is left";
  ASSERT_TRUE(lm->InsertFolderEntry({work->rowid(), 11, 0}));
  lm->dropFoldersCache();
  EXPECT_EQ(lm->FoldersFastt(), (QList<FolderPtr>{work, tag}));
  // The drop applies to the old list only: the one that FoldersFastt has just made is kept and can
  // be read from the field.
  EXPECT_TRUE(lm->_foldersCache()) << "a list set after the drop is read";
}
