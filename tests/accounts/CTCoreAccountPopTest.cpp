// The POP connection against the loopback Dovecot: deletion series are all or nothing, and
// message numbers never outlive the session that listed them.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "ConnectionTestSupport.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/CTCoreAccountPop.h"
#include "platform/mail/MailError.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// A user's INBOX emptied and filled with `count` messages (over IMAP, which shares the mailbox).
void fillInbox(int user, int count) {
  auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(
      CTCoreAccountBase::AccountWithAccount(accountstest::serverAccount(user), 0, 20, {}));
  Error e;
  if (imap->FolderInfoCount(QStringLiteral("INBOX"), &e) > 0) {
    auto all = imap->SearchForNotDeletedUid(QStringLiteral("INBOX"), 1, &e);
    QList<qint64> uids;
    if (all) {
      for (const MCORange& r : all->allRanges()) {
        for (uint64_t i = 0; i <= r.length; ++i) uids.append(qint64(r.location + i));
      }
    }
    imap->StoreFlags(QStringLiteral("INBOX"), uids, 9, &e);
    imap->Expunge(QStringLiteral("INBOX"), &e);
  }
  for (int i = 0; i < count; ++i) {
    quint64 uid = 0;
    ASSERT_TRUE(imap->AppendMessage(QStringLiteral("INBOX"), accountstest::testMessage(QStringLiteral("pop %1").arg(i)),
                                    &uid, &e));
  }
}

std::shared_ptr<CTCoreAccountPop> popConnection(int user) {
  return std::dynamic_pointer_cast<CTCoreAccountPop>(
      CTCoreAccountBase::AccountWithAccount(accountstest::serverAccount(user, true), 0, 20, {}));
}

int listed(CTCoreAccountPop& pop) {
  Error e;
  auto list = pop.fetchMessages(&e);
  return list ? int(list->size()) : -1;
}

TEST(CTCoreAccountPop, FailedDeletionSeriesDeletesNothing) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  fillInbox(47, 3);
  auto pop = popConnection(47);
  ASSERT_EQ(listed(*pop), 3);
  MCOIndexSet numbers;
  numbers.addIndex(1);
  numbers.addIndex(2);
  numbers.addIndex(99);  // refused: the first two were marked already
  const Error e = pop->deleteMessagesWithIndexes(numbers);
  EXPECT_TRUE(e);
  EXPECT_EQ(listed(*pop), 3);
  pop->disconnect();
  EXPECT_EQ(listed(*pop), 3);  // still there after a QUIT
}

TEST(CTCoreAccountPop, NumbersOfAnEarlierSessionAreRefusedUnsent) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  fillInbox(48, 2);
  auto pop = popConnection(48);
  ASSERT_EQ(listed(*pop), 2);
  pop->disconnect();  // the next session numbers its messages anew
  MCOIndexSet first;
  first.addIndex(1);
  const Error e = pop->deleteMessagesWithIndexes(first);
  EXPECT_EQ(e.code, MailErrorNoSuchMessage);
  EXPECT_EQ(listed(*pop), 2);
}

TEST(CTCoreAccountPop, DeletesByUniqueIdInTheSessionThatLists) {
  SKYLARK_REQUIRE_SERVERS();
  AccountEnv env;
  fillInbox(49, 3);
  auto pop = popConnection(49);
  Error e;
  auto list = pop->fetchMessages(&e);
  ASSERT_TRUE(list && list->size() == 3);
  const QString keep = list->at(0).uid;
  pop->disconnect();
  ASSERT_TRUE(pop->deleteMessagesWithUids({list->at(1).uid, list->at(2).uid, QStringLiteral("gone")}).ok());
  list = pop->fetchMessages(&e);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1);
  EXPECT_EQ(list->at(0).uid, keep);
  EXPECT_EQ(pop->currentSelectedFolder(), QStringLiteral("Inbox"));
}

}  // namespace
}  // namespace skylark
