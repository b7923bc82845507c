// A test user's mailbox is one running test's alone: a second test that asks for it emptied while
// another process holds it waits for it, never touching the holder's mail, and fails, naming the
// holder.
#include <gtest/gtest-spi.h>

#include <QProcess>

#include "ImapBackendFixture.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

constexpr int kClaimedUser = 195;

// Another test's process holding the claim of the user's mailbox until its stdin closes, or for
// `holdMs` when given.
class ClaimHolder {
 public:
  bool start(int userIndex, int holdMs = 0) {
    const QString path = mailboxClaimFile(userIndex);
    if (path.isEmpty()) return false;
    const QString script = QStringLiteral(
        "import fcntl, os, sys\n"
        "f = open(sys.argv[1], 'a+')\n"
        "fcntl.flock(f, fcntl.LOCK_EX)\n"
        "f.truncate(0); f.write('pid %d, Holder.Test' % os.getpid()); f.flush()\n"
        "print('held', flush=True)\n"
        "if int(sys.argv[2]) > 0: import time; time.sleep(int(sys.argv[2]) / 1000)\n"
        "else: sys.stdin.read()\n");
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, QString::number(holdMs)});
    return process.waitForStarted(10000) && process.waitForReadyRead(10000) && process.readLine().startsWith("held");
  }
  ~ClaimHolder() {
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
  }
  QProcess process;
};

uint32_t inboxCount(MCOIMAPSession& s) {
  uint32_t count = 0;
  EXPECT_TRUE(s.messageCount(QStringLiteral("INBOX"), &count).ok());
  return count;
}

TEST(MailboxClaim, AMailboxAnotherRunningTestHoldsIsWaitedForAndItsMailLeftAlone) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = imapSession(kClaimedUser);
  appendNumbered(*admin, QStringLiteral("INBOX"), 1, QStringLiteral("theirs"));
  const uint32_t before = inboxCount(*admin);
  ASSERT_GE(before, 1u);
  {
    // Held past the wait: refused, the holder named, nothing of its mail touched.
    ClaimHolder holder;
    ASSERT_TRUE(holder.start(kClaimedUser));
    bool claimed = true;
    EXPECT_NONFATAL_FAILURE(claimed = claimMailbox(kClaimedUser, 300), "is in use by another test running beside this one (pid ");
    EXPECT_FALSE(claimed);
    EXPECT_NONFATAL_FAILURE(claimed = claimMailbox(kClaimedUser, 300), "Holder.Test), still after 300 ms");
    EXPECT_EQ(inboxCount(*imapSession(kClaimedUser)), before) << "the holder's mail is left as it is";
  }
  {
    // Held a little while: waited for, then emptied for this test, which fails for the sharing.
    ClaimHolder holder;
    ASSERT_TRUE(holder.start(kClaimedUser, 3000));
    std::unique_ptr<MCOIMAPSession> mine;
    EXPECT_NONFATAL_FAILURE(mine = freshMailbox(kClaimedUser), "Holder.Test); waited ");
    ASSERT_TRUE(mine);
    EXPECT_EQ(inboxCount(*mine), 0u);
  }
  // Asked for again in the same process: still this test's, at once.
  EXPECT_TRUE(claimMailbox(kClaimedUser, 0));
  EXPECT_EQ(inboxCount(*freshMailbox(kClaimedUser)), 0u);
}

}  // namespace
