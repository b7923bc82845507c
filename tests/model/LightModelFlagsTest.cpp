// Flags as shown per folder, the virtual flags, the kind tests and the sending-state tests.
#include <gtest/gtest.h>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/ModelFakes.h"

#include <functional>
#include <set>

using namespace skylark;
using namespace skylark::testing;

namespace {

// Checks the answers a message record gives from its folder entries' flags, from the sending
// status in its detail and from the conversation it belongs to. Two tables run the virtual flags
// and the sending states value by value. The fixture cases put a normal account beside a combined
// one and change services.app->selected, because calls without a folder argument answer for the
// selected folder. The large conversations are read once so that their sums exist, and only then
// is the account's look-up counter reset and measured.
struct VirtualCase {
  std::vector<qint64> flags;
  qint64 expected;
};

class VirtualFlags : public ::testing::TestWithParam<VirtualCase> {};

TEST_P(VirtualFlags, SeenUnlessSomeEntryLacksItFlaggedIfAnyHasIt) {
  LightModelPtr lm = LightModel::init();
  qint64 folder = 0;
  for (qint64 f : GetParam().flags) {
    ++folder;
    // Folder ids count up from 1, so each flag value gets an entry of its own; an empty list
    // leaves the record without entries.
    lm->_folderUids()->setObject(UidFlags::make(folder * 10, f), folder);
  }
  EXPECT_EQ(lm->VirtualFlag(), GetParam().expected);
}

// No entries at all read as seen (2). One unseen entry is enough to clear seen, as {2, 0} gives 0,
// and one flagged entry is enough to set flagged, as {2, 6} gives 6. Both rules meet in {4, 2},
// which gives 4. Other bits drop out: 0x41 | 2 with 8 | 2 gives plain 2.
INSTANTIATE_TEST_SUITE_P(Table, VirtualFlags,
                         ::testing::Values(VirtualCase{{}, 2}, VirtualCase{{2}, 2}, VirtualCase{{0}, 0},
                                           VirtualCase{{2, 6}, 6}, VirtualCase{{2, 0}, 0}, VirtualCase{{4, 2}, 4},
                                           VirtualCase{{0x41 | 2, 8 | 2}, 2}, VirtualCase{{1, 4}, 4}));

struct FlagsFixture : ::testing::Test {
  ScopedModelServices services;
  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>(1);
  std::shared_ptr<FakeAccount> all = std::make_shared<FakeAccount>(0);
  FolderPtr inbox, plain, toRead, starred, trash, spam, allInbox;
  LightModelPtr lm;
  void SetUp() override {
    // This makes the second account the combined one; its INBOX, row id 1001, is used below to
    // reach the INBOX of the normal account.
    all->all_ = true;
    inbox = account->addFolder(1, "INBOX", kFolderInbox);
    plain = account->addFolder(2, "Plain");
    toRead = account->addFolder(53, "[Skylarkxxx]/To Read", kFolderToRead);
    starred = account->addFolder(4, "Starred", kFolderStarred);
    trash = account->addFolder(7, "Trash", kFolderTrash);
    spam = account->addFolder(8, "Spam", kFolderSpam);
    allInbox = all->addFolder(1001, "INBOX", kFolderInbox);
    lm = LightModel::initWithAccount(account);
    lm->setRowid(9);
  }
  // A listed conversation of 1,000 read members, the newest first, each in the folder `folderOf` names.
  QList<LightModelPtr> conversation(qint64 threadid, const std::function<FolderPtr(int)>& folderOf) {
    QList<LightModelPtr> members;
    for (int i = 0; i < 1000; ++i) {
      auto m = LightModel::initWithAccount(account);
      m->setRowid(100 + i);
      m->setThreadid(threadid);
      // One second older per member, so member 0 is the newest and heads the conversation.
      m->setSenderDate(QDateTime::fromSecsSinceEpoch(10000 - i));
      m->AddFolderReal(folderOf(i), 100 + i, kFlagSeen);
      account->index << m;
      members << m;
    }
    // The thread list is stored ready made, in the same newest-first order and after each member
    // has its folder entry.
    account->threadDict().setObject(members, threadid);
    return members;
  }
};

TEST_F(FlagsFixture, UnreadPerFolder) {
  lm->AddFolderReal(inbox, 3, 0);
  lm->AddFolderReal(plain, 4, 2);
  EXPECT_TRUE(lm->isUnread(inbox));
  EXPECT_FALSE(lm->isUnread(plain));
  // The record has no entry for To Read or for the combined INBOX, yet both answer unread: its
  // entry in the account's own INBOX lacks the seen flag.
  EXPECT_TRUE(lm->isUnread(toRead));
  EXPECT_TRUE(lm->isUnread(allInbox));
  // A null folder answers no, and so does the call without an argument while nothing is selected.
  EXPECT_FALSE(lm->isUnread(FolderPtr()));
  EXPECT_FALSE(lm->isUnread());  // nothing selected
  services.app->selected = allInbox;
  EXPECT_TRUE(lm->isUnread());
}

TEST_F(FlagsFixture, StarredFolderWithRealUidStarsEverywhere) {
  lm->AddFolderReal(inbox, 3, 2);
  // A negative uid is a placeholder, and an entry in Starred under one does not star the message.
  // Once the real uid 12 replaces it, the message shows as starred in INBOX too, although the
  // INBOX entry has no flagged bit.
  lm->AddFolderReal(starred, -9, 2);
  EXPECT_FALSE(lm->isFolderStarred(inbox));
  lm->AddForcingFolder(starred, 12);
  EXPECT_TRUE(lm->isFolderStarred(inbox));
}

TEST_F(FlagsFixture, SetFlagsAndDeleted) {
  lm->AddFolderReal(inbox, 3, 0);
  // 10 is 8 + 2: the deleted bit together with seen.
  lm->AddFolderReal(plain, 4, 10);
  EXPECT_TRUE(lm->isDeleted(plain));
  EXPECT_FALSE(lm->isDeleted(inbox));
  // Without a folder the call overwrites the flags of both entries, so 0 and 10 each become 2 and
  // the deleted bit goes as well.
  lm->setflags(2);
  EXPECT_EQ(lm->allFlags(), (QList<qint64>{2, 2}));
  // Given the combined INBOX, the change lands on the entry of the account's INBOX and leaves
  // Plain at 2.
  lm->setflags(0, allInbox);
  EXPECT_EQ(lm->UidFlagsFolderId(1)->flags(), 0);
  lm->setflags(4, toRead);  // no entry: nothing changes
  EXPECT_EQ(lm->allFlags(), (QList<qint64>{0, 2}));
}

TEST_F(FlagsFixture, TrashCountsPlaceholdersSpecialTypeDoesNot) {
  // With the placeholder -9, isTrash says yes and isFolderSpecialType says no; isFakeType is the
  // test that picks out such an entry. The spam entry below has a real uid, and both spam tests
  // accept it.
  lm->AddFolderReal(trash, -9, 2);
  EXPECT_TRUE(lm->isTrash());
  EXPECT_FALSE(lm->isFolderSpecialType(kFolderTrash));
  EXPECT_TRUE(lm->isFakeType(kFolderTrash));
  lm->AddFolderReal(spam, 5, 2);
  EXPECT_TRUE(lm->isSpam());
  EXPECT_TRUE(lm->isFolderSpam());
  lm->MoveFolderFrom(spam, plain);
  EXPECT_FALSE(lm->isSpam());
  EXPECT_FALSE(lm->isFolderSpam());
  EXPECT_FALSE(lm->isToDo());
}

TEST_F(FlagsFixture, ExistForFolderComparesAccountRowIds) {
  auto other = std::make_shared<FakeAccount>(2);
  // Row id 2 again, as for Plain in the first account, so a comparison by folder id alone would
  // wrongly match.
  auto otherPlain = other->addFolder(2, "Plain");
  lm->AddFolderReal(plain, 4, 2);
  lm->AddFolderReal(inbox, 5, 2);
  EXPECT_TRUE(lm->ExistForFolder(plain));
  EXPECT_FALSE(lm->ExistForFolder(otherPlain));
  EXPECT_TRUE(lm->ExistForFolder(allInbox));
}

// Sending states 0 to 18 against every sending-state test.
struct SendingRow {
  qint64 status;
  // The table below fills these by position and they are all bool, so a field moved or added here
  // without changing the rows shifts the columns and still compiles.
  bool localDraft, sending, queued, waiting, active, activeQueue, failed, canceled, offline, localSent, endToSent;
};

class SendingStates : public ::testing::TestWithParam<SendingRow> {};

TEST_P(SendingStates, EachTestReadsTheStatus) {
  const SendingRow& r = GetParam();
  LightModelPtr lm = LightModel::initVoid();
  lm->_realExt()->sendingStatus = r.status;
  // Progress is read back as stored for each status, including those that are not sending.
  lm->_realExt()->sendProgress = 40;
  EXPECT_EQ(lm->isLocalDraft(), r.localDraft);
  EXPECT_EQ(lm->isSending(), r.sending);
  EXPECT_EQ(lm->queuedForSending(), r.queued);
  EXPECT_EQ(lm->waitingForSending(), r.waiting);
  EXPECT_EQ(lm->isActivelySending(), r.active);
  EXPECT_EQ(lm->isActivelySendingQueue(), r.activeQueue);
  EXPECT_EQ(lm->isFailed(), r.failed);
  EXPECT_EQ(lm->isCanceled(), r.canceled);
  EXPECT_EQ(lm->canceledForSending(), r.canceled);
  EXPECT_EQ(lm->offline(), r.offline);
  EXPECT_EQ(lm->isLocalSent(), r.localSent);
  EXPECT_EQ(lm->endToSent(), r.endToSent);
  EXPECT_EQ(lm->sendingProgress(), 40u);
}

constexpr bool T = true, F = false;
// States 0 to 5 are drafts and 7 to 16 count as sending. Within those, 10 is queued, 11 waits, 12
// and 13 are active, and all four belong to the active queue; 14 failed, 15 was canceled and 16 is
// offline. 17 is sent locally. The end is reached by 14, 15 and 17, while 6 and 18 answer no to
// every test.
INSTANTIATE_TEST_SUITE_P(
    Zero_to_eighteen, SendingStates,
    ::testing::Values(
        //          st  draft send  queue wait active aQueue fail  cancel off  lSent end
        SendingRow{0, T, F, F, F, F, F, F, F, F, F, F}, SendingRow{1, T, F, F, F, F, F, F, F, F, F, F},
        SendingRow{2, T, F, F, F, F, F, F, F, F, F, F}, SendingRow{3, T, F, F, F, F, F, F, F, F, F, F},
        SendingRow{4, T, F, F, F, F, F, F, F, F, F, F}, SendingRow{5, T, F, F, F, F, F, F, F, F, F, F},
        SendingRow{6, F, F, F, F, F, F, F, F, F, F, F}, SendingRow{7, F, T, F, F, F, F, F, F, F, F, F},
        SendingRow{8, F, T, F, F, F, F, F, F, F, F, F}, SendingRow{9, F, T, F, F, F, F, F, F, F, F, F},
        SendingRow{10, F, T, T, F, F, T, F, F, F, F, F}, SendingRow{11, F, T, F, T, F, T, F, F, F, F, F},
        SendingRow{12, F, T, F, F, T, T, F, F, F, F, F}, SendingRow{13, F, T, F, F, T, T, F, F, F, F, F},
        SendingRow{14, F, T, F, F, F, F, T, F, F, F, T}, SendingRow{15, F, T, F, F, F, F, F, T, F, F, T},
        SendingRow{16, F, T, F, F, F, F, F, F, T, F, F}, SendingRow{17, F, F, F, F, F, F, F, F, F, T, T},
        SendingRow{18, F, F, F, F, F, F, F, F, F, F, F}),
    [](const ::testing::TestParamInfo<SendingRow>& info) { return "status" + std::to_string(info.param.status); });

TEST(SendingStates, SentWithCopyOnServerIsNotLocalSent) {
  LightModelPtr lm = LightModel::initVoid();
  lm->_realExt()->sendingStatus = 17;
  // This mark turns off isLocalSent for status 17, while endToSent still goes by the status alone.
  lm->_realExt()->appendedPostSend = 1;
  EXPECT_FALSE(lm->isLocalSent());
  EXPECT_TRUE(lm->endToSent());
}

TEST(SendingStates, WithoutDetailEveryTestIsNo) {
  // Unlike initVoid above, init gives a record without a detail, so these tests must answer
  // without one: no, and a progress of 0.
  LightModelPtr lm = LightModel::init();
  EXPECT_FALSE(lm->isLocalDraft());
  EXPECT_FALSE(lm->isSending());
  EXPECT_FALSE(lm->endToSent());
  EXPECT_EQ(lm->sendingProgress(), 0u);
}

TEST_F(FlagsFixture, ThreadFilteredBySelectedFolder) {
  auto make = [&](qint64 rowid, qint64 secs, const FolderPtr& f) {
    auto m = LightModel::initWithAccount(account);
    m->setRowid(rowid);
    m->setThreadid(77);
    m->setSenderDate(QDateTime::fromSecsSinceEpoch(secs));
    account->index << m;
    return std::make_pair(m, f);
  };
  // Dates 100, 300 and 200 give the order b, c, a, which differs from the row id order, so sorting
  // by id would fail.
  auto [a, fa] = make(1, 100, inbox);
  auto [b, fb] = make(2, 300, inbox);
  auto [c, fc] = make(3, 200, trash);
  a->AddFolderReal(fa, 1, 2);
  b->AddFolderReal(fb, 2, 2);
  c->AddFolderReal(fc, 3, 2);
  account->threadDict().removeAllObjects();  // as the store does when it changes a thread
  // The heavy call returns the whole thread across folders; the light one keeps the members in the
  // selected folder.
  EXPECT_EQ(a->ThreadForMessageModelHeavy(), (QList<LightModelPtr>{b, c, a}));
  services.app->selected = inbox;
  EXPECT_EQ(a->ThreadForMessageModelLight(), (QList<LightModelPtr>{b, a}));
  services.app->selected = trash;
  // Asked of a, which is not in Trash itself: the answer is the part of the thread in the selected
  // folder and need not contain the record asked.
  EXPECT_EQ(a->ThreadForMessageModelLight(), (QList<LightModelPtr>{c}));
  services.app->threads = false;
  // With threads switched off, a message stands alone whatever folder is selected.
  EXPECT_EQ(a->ThreadForMessageModelLight(), (QList<LightModelPtr>{a}));
  EXPECT_EQ(a->threadCount(), 1);
  EXPECT_FALSE(a->isThreaded());
}

// A row of a conversation reads the conversation's running sums: drawing the row of one of 1,000
// members asks the account for its trash and spam folders once, not once per member, and its
// count and unread mark follow a member's flag change.
TEST_F(FlagsFixture, ALargeConversationsRowReadsItsSumsNotItsMembers) {
  // Each tenth member, starting with member 0, goes to Trash: 100 there and 900 in INBOX. The head
  // is thus in Trash itself and still has to count the 900 of the selected INBOX.
  const QList<LightModelPtr> members = conversation(78, [&](int i) { return i % 10 == 0 ? trash : inbox; });
  services.app->selected = inbox;
  const LightModelPtr head = members.first();
  EXPECT_EQ(head->threadCount(), 900);
  EXPECT_FALSE(head->isUnreadThread());
  // Reset after the first reads, which may build the sums, so only the repeated reads are
  // measured. Four look-ups leave no room for a walk over 1,000 members.
  account->standardLookups = 0;
  EXPECT_EQ(head->threadCount(), 900);
  EXPECT_FALSE(head->isUnreadThread());
  EXPECT_LE(account->standardLookups.load(), 4) << "the row walked the conversation";
  // Member 555 is in INBOX, so its change makes the thread unread there; in the Trash view below,
  // the thread stays read.
  ASSERT_TRUE(members[555]->setflagsForFolderId(0, inbox->rowid()));
  EXPECT_TRUE(head->isUnreadThread());
  services.app->selected = trash;
  EXPECT_EQ(head->threadCount(), 100);
  EXPECT_FALSE(head->isUnreadThread());
}

// The folders a conversation's head row shows (its folder marks) come from the same sums: made
// again for a head of 1,000 members, they cost a few look-ups, not a walk over the members, and
// hold the folders of the members the view keeps, while any other row shows its own.
TEST_F(FlagsFixture, ALargeConversationsHeadRowReadsItsFoldersFromItsSums) {
  // Here the remainder is 9, so member 0 is in INBOX and heads that view, and member 9 is the
  // newest one in Trash.
  const QList<LightModelPtr> members = conversation(79, [&](int i) { return i % 10 == 9 ? trash : inbox; });
  members[500]->AddFolderReal(plain, 600, kFlagSeen);
  // A set compares which folders are there and leaves their order to other tests.
  const auto ids = [](const QList<FolderPtr>& folders) {
    std::set<qint64> out;
    for (const FolderPtr& f : folders) out.insert(f->rowid());
    return out;
  };
  services.app->selected = inbox;
  const LightModelPtr head = members.first();
  EXPECT_EQ(head->threadCount(), 900);  // the sums made, as the row's first draw makes them
  account->standardLookups = 0;
  head->UpdateFolderCachesReal();
  EXPECT_LE(account->standardLookups.load(), 4) << "the head's folders walked the conversation";
  // Plain comes from member 500, which is in INBOX too. Trash is missing because its members are
  // outside the selected view.
  EXPECT_EQ(ids(head->FoldersFastt()), (std::set<qint64>{inbox->rowid(), plain->rowid()}));
  members[1]->UpdateFolderCachesReal();
  EXPECT_EQ(ids(members[1]->FoldersFastt()), (std::set<qint64>{inbox->rowid()}));
  // The one member in Plain leaves it: made again, the head's folders no longer hold it.
  ASSERT_TRUE(members[500]->TakeFolderEntry(plain->rowid()));
  head->UpdateFolderCachesReal();
  EXPECT_EQ(ids(head->FoldersFastt()), (std::set<qint64>{inbox->rowid()}));
  services.app->selected = trash;
  // With Trash selected, member 9 heads the view, and its folders are gathered from the Trash
  // members alone.
  members[9]->UpdateFolderCachesReal();
  EXPECT_EQ(ids(members[9]->FoldersFastt()), (std::set<qint64>{trash->rowid()}));
}

}  // namespace
