// Folder counts: the conversation rule, exclusions, aggregates, and the "FolderUnreadChanged"
// notice; counts belong to the folder counted, never to the window's selection.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FolderFakes.h"

namespace skylark::testing {
namespace {

// Counts "FolderUnreadChanged" posts about one folder.
struct UnreadPosts {
  // Only posts sent for this folder, from construction on, are counted, because the folder is the
  // object filter of the observer. The callback captures this, so the struct has to stay where it
  // was built: a copy or move would leave the observer counting into the old object.
  explicit UnreadPosts(const FolderPtr& folder)
      : token(NotificationCenter::defaultCenter().addObserver(kFolderUnreadChanged, folder.get(), nullptr,
                                                               [this](const Notification&) { ++count; })) {}
  // Declared before token, so the counter exists when the observer is registered and is destroyed
  // after the token.
  std::atomic<int> count{0};
  NotificationCenter::Token token;
};

// services is the first member, so the fakes are installed before SetUp runs and are removed only
// after the folders and the account have been released.
class FolderCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    account = makeAccount(1);
    services.app->accounts << account;
    inbox = account->add(1, QStringLiteral("INBOX"), kFolderInbox);
    trash = account->add(7, QStringLiteral("Trash"), kFolderTrash);
    work = account->add(20, QStringLiteral("Work"));
  }
  // Three messages of thread 12 (one unread), two without a thread (both unread).
  void fillInbox() {
    // Thread 12 collapses to one conversation, while the two messages with thread 0 stay separate
    // instead of forming a thread of their own. That makes 1 + 2 = 3 conversations and 5 messages;
    // the unread ones are rows 2, 4 and 5.
    messageIn(account, 1, inbox, kFlagSeen, 12);
    messageIn(account, 2, inbox, 0, 12);
    messageIn(account, 3, inbox, kFlagSeen, 12);
    messageIn(account, 4, inbox, 0, 0);
    messageIn(account, 5, inbox, 0, 0);
  }

  ScopedFolderServices services;
  std::shared_ptr<FolderTestAccount> account;
  FolderPtr inbox, trash, work;
};

TEST_F(FolderCounts, ConversationsAndMessagesWithAndWithoutSelection) {
  fillInbox();
  // What the window shows must not change the inbox's counts.
  const FolderPtr selections[] = {nullptr, inbox, work, trash};
  for (bool threads : {true, false}) {
    for (const FolderPtr& selected : selections) {
      SCOPED_TRACE(::testing::Message() << "threads " << threads << " selected " << (selected ? selected->rowid() : 0));
      // Both settings change between recounts of the same folder, so UpdateUnread has to replace
      // the earlier totals, not add to them.
      services.app->threads = threads;
      services.app->selected = selected;
      inbox->UpdateUnread();
      EXPECT_EQ(inbox->count(), threads ? 3 : 5);
      // Unread is 3 in both modes: thread 12 holds a single unread message, so it adds one whether
      // conversations or messages are counted.
      EXPECT_EQ(inbox->unreadCount(), 3);
      EXPECT_EQ(inbox->unreadName(), QStringLiteral("3"));
      EXPECT_EQ(inbox->countName(), QString::number(threads ? 3 : 5));
    }
  }
}

TEST_F(FolderCounts, MarkFolderReadFindsUnreadWithNothingSelected) {
  fillInbox();
  services.app->selected = nullptr;
  EXPECT_EQ(inbox->UnreadMessages().size(), 3);
  EXPECT_EQ(inbox->UnreadUids(inbox).size(), 3);
}

TEST_F(FolderCounts, TrashedMessagesLeaveTheInboxCount) {
  auto m = messageIn(account, 1, inbox, 0);
  // The message keeps its inbox entry and gains a second one in the trash. From then on the inbox
  // leaves it out of both numbers, and the trash counts it as a message but not as unread,
  // although its flags there are 0.
  m->AddFolderReal(trash, 77, 0);
  messageIn(account, 2, inbox, 0);
  inbox->UpdateUnread();
  EXPECT_EQ(inbox->count(), 1);
  EXPECT_EQ(inbox->unreadCount(), 1);
  trash->UpdateUnread();
  EXPECT_EQ(trash->count(), 1);
  EXPECT_EQ(trash->unreadCount(), 0);
}

TEST_F(FolderCounts, SentAndDraftsAddLocalMessages) {
  auto sent = account->add(5, QStringLiteral("Sent"), kFolderSentMail);
  auto drafts = account->add(4, QStringLiteral("Drafts"), kFolderDrafts);
  messageIn(account, 1, sent, 0);
  messageIn(account, 2, drafts, 0);
  // The outbox numbers are added to the one server message in each folder: 1 + 2 = 3 for sent, 1 +
  // 3 = 4 for drafts. Sent shows no unread even though its message lacks the seen flag.
  services.app->localSent = 2;
  services.app->localDrafts.count = 3;
  sent->UpdateUnread();
  drafts->UpdateUnread();
  EXPECT_EQ(sent->count(), 3);
  EXPECT_EQ(sent->unreadCount(), 0);
  EXPECT_EQ(drafts->count(), 4);
  EXPECT_EQ(account->localDiff, 2);  // one message in each map
}

// Drafts counts the rows its list shows: a server copy that one of the local drafts stands in for
// is that draft's row, counted once.
TEST_F(FolderCounts, DraftsCountsACopyALocalDraftStandsInForOnce) {
  auto drafts = account->add(4, QStringLiteral("Drafts"), kFolderDrafts);
  // Rows 11 to 13, in the folder under uids 1011 to 1013.
  for (qint64 row : {11, 12, 13}) messageIn(account, row, drafts, 0);
  struct Case {
    const char* what;
    qint64 locals;
    QSet<qint64> standIns;
    qint64 counted;
  } cases[] = {
      {"no local drafts", 0, {}, 3},
      {"two drafts, neither uploaded", 2, {}, 5},
      {"two drafts, one copy in the folder", 2, {1012}, 4},
      {"two drafts, both copies in the folder", 2, {1011, 1013}, 3},
      {"a copy recorded but not in the folder yet", 1, {99}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services.app->localDrafts = {c.locals, c.standIns};
    drafts->UpdateUnread();
    EXPECT_EQ(drafts->count(), c.counted);
    EXPECT_EQ(drafts->countName(), QString::number(c.counted));
  }
}

TEST_F(FolderCounts, AggregateSumsEachAccountsFolderOfTheCode) {
  auto other = makeAccount(2);
  auto otherInbox = other->add(1, QStringLiteral("INBOX"), kFolderInbox);
  auto all = makeAccount(0);
  // The aggregate inbox holds no messages itself. It is tied to the real inboxes by its folder
  // code, and takes its numbers from the accounts listed in unified.
  all->all_ = true;
  auto allInbox = all->add(1, QStringLiteral("[Skylarkxxx]/All Inbox"), kFolderInbox);
  services.app->all = all;
  services.app->unified = {account, other};
  messageIn(account, 1, inbox, 0);
  messageIn(other, 1, otherInbox, 0);
  messageIn(other, 2, otherInbox, kFlagSeen);
  inbox->UpdateUnread();
  otherInbox->UpdateUnread();
  // UpdateUnread is never called on allInbox here; recounting the real inboxes must refresh it.
  // Unread is 1 + 1 = 2 and messages are 1 + 2 = 3.
  EXPECT_EQ(allInbox->unreadCount(), 2);
  EXPECT_EQ(allInbox->count(), 3);
  EXPECT_GE(services.app->docks, 2);
}

TEST_F(FolderCounts, UnreadDiffPostsOnceAndNeverGoesBelowZero) {
  // Raised to 1 before the observer exists, so the post for this step is not in the tally below.
  inbox->UpdateUnreadDiff(1);
  UnreadPosts posts(inbox);
  inbox->UpdateUnreadDiff(-1);
  EXPECT_EQ(inbox->unreadCount(), 0);
  // At zero the text is empty, not "0".
  EXPECT_TRUE(inbox->unreadName().isEmpty());
  EXPECT_EQ(posts.count, 1);
  inbox->UpdateUnreadDiff(0);
  EXPECT_EQ(posts.count, 1);
  // The result is clamped at 0, and as the text stays empty nothing is posted.
  inbox->UpdateUnreadDiff(-5);
  EXPECT_EQ(inbox->unreadCount(), 0);
  EXPECT_EQ(posts.count, 1);
}

TEST_F(FolderCounts, ConcurrentDiffsLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 500; ++i) inbox->UpdateUnreadDiff(1);
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads of 500 steps give 4000. An unguarded read, add and write would drop steps, and a
  // text written out of order could end on a smaller number than the count.
  EXPECT_EQ(inbox->unreadCount(), 4000);
  EXPECT_EQ(inbox->unreadName(), QStringLiteral("4000"));
}

TEST_F(FolderCounts, UnchangedTextsPostNothing) {
  UnreadPosts posts(work);
  work->UpdateUnread();  // empty folder: texts stay empty
  EXPECT_EQ(posts.count, 0);
  messageIn(account, 9, work, 0);
  work->UpdateUnread();  // unread and count text both change
  // Each text that changes makes its own post, so one recount gives two here.
  EXPECT_EQ(posts.count, 2);
  work->UpdateUnread();
  EXPECT_EQ(posts.count, 2);
}

TEST_F(FolderCounts, OnlineCountChangesTheAccountByTheDifference) {
  work->UpdateOnlineCount(10);
  work->UpdateOnlineCount(10);
  work->UpdateOnlineCount(4);
  EXPECT_EQ(work->onlineCount(), 4u);
  // The account receives differences, not totals: +10, then nothing for the repeated 10, then -6,
  // which leaves 4.
  EXPECT_EQ(account->onlineDiff, 4);
}

}  // namespace
}  // namespace skylark::testing
