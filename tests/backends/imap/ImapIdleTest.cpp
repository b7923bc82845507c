// IDLE on the inbox against Dovecot: woken by a delivery, ended by the sleep interrupt, off for
// good on a server without IDLE, stopped by a refused log-in until the settings change.
#include "backends/imap/ImapAccountSync.h"
#include "backends/imap/ImapIdle.h"

#include <future>

#include "ImapBackendFixture.h"
#include "support/WaitFor.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// Checks which outcome ImapIdle::RunOnce reports for each way a wait can end or be refused.
// RunOnce blocks while the server is idling, so the first test runs it through std::async and acts
// from the main thread once isIdling() holds, with separate sessions to deliver, check and idle.
// The second test calls it inline, since each run there returns by itself. An ImapIdle object
// remembers earlier results, so the order of the runs matters.
const QString kInbox = QStringLiteral("INBOX");

TEST_F(ImapBackendTest, IdleIsWokenByADeliveryAndTheFastUpdateStoresIt) {
  SKYLARK_REQUIRE_SERVERS();
  auto admin = freshMailbox(81);
  appendNumbered(*admin, kInbox, 2, QStringLiteral("before"));
  FolderPtr inbox = folder(kInbox, kFolderInbox);
  ImapAccountSync passes(sync, neighbours);
  auto checker = imapSession(81);
  ASSERT_FALSE(passes.CheckUpdates(*checker, inbox, true).has_value());
  ASSERT_EQ(inbox->Countx(), 2u);

  ImapIdle idle(sync);
  auto idler = imapSession(81);
  // Longer than the 30-second wait below: a wait that merely runs out also reports Changed, so a
  // short delay could pass without the delivery being noticed.
  idler->setMaximumIdleDelay(60);
  // The lambda borrows locals by reference. A future from std::async joins in its destructor, so
  // even a failed ASSERT leaves the test only after the run has returned.
  auto run = std::async(std::launch::async, [&] { return idle.RunOnce(*idler, inbox); });
  ASSERT_TRUE(waitFor([&] { return idler->isIdling(); })) << "the server never accepted IDLE";
  appendNumbered(*admin, kInbox, 1, QStringLiteral("delivered"));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(run.get(), ImapIdle::Outcome::Changed);
  ASSERT_FALSE(passes.CheckUpdates(*checker, inbox, true).has_value());
  EXPECT_EQ(inbox->Countx(), 3u);

  // Sleep: the interrupt ends the run at once, and nothing is to be checked.
  auto asleep = std::async(std::launch::async, [&] { return idle.RunOnce(*idler, inbox); });
  ASSERT_TRUE(waitFor([&] { return idler->isIdling(); })) << "the server never accepted IDLE";
  idle.interrupt(*idler);
  ASSERT_EQ(asleep.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(asleep.get(), ImapIdle::Outcome::Interrupted);
  sync.goOn = false;
  EXPECT_EQ(idle.RunOnce(*idler, inbox), ImapIdle::Outcome::Off) << "no run while the machine sleeps";
}

TEST_F(ImapBackendTest, IdleIsOffWithoutTheCapabilityAndAfterARefusedLogIn) {
  SKYLARK_REQUIRE_SERVERS();
  FolderPtr inbox = folder(kInbox, kFolderInbox);
  ImapIdle plain(sync);
  auto trim = imapSession(79, TestServers::get().imapTrim);
  EXPECT_EQ(plain.RunOnce(*trim, inbox), ImapIdle::Outcome::CannotIdle);
  EXPECT_FALSE(plain.canIdle());
  // The same session now gives Off instead of CannotIdle, because the object remembers the first
  // answer.
  EXPECT_EQ(plain.RunOnce(*trim, inbox), ImapIdle::Outcome::Off);
  EXPECT_EQ(sync.errors, 0);

  ImapIdle refused(sync);
  auto wrong = imapSession(79);
  wrong->setPassword(QStringLiteral("not-the-password"));
  Error e;
  EXPECT_EQ(refused.RunOnce(*wrong, inbox, &e), ImapIdle::Outcome::Failed);
  EXPECT_TRUE(refused.stoppedByAuthentication()) << e.description.toStdString();
  EXPECT_EQ(sync.errors, 1) << "an IDLE error counts towards the account's error state";
  EXPECT_EQ(refused.RunOnce(*wrong, inbox), ImapIdle::Outcome::Off);
  refused.settingsChanged();
  wrong->setPassword(TestServers::passwordFor(TestServers::userAt(79)));
  // Nothing is delivered here, so the inline call returns only when this delay runs out.
  wrong->setMaximumIdleDelay(1);
  EXPECT_EQ(refused.RunOnce(*wrong, inbox), ImapIdle::Outcome::Changed) << "the wait's own end";
}

}  // namespace
