// Sleep with an IMAP account in IDLE, through a fake logind on a private bus: the delay lock is
// let go only once the IDLE run has returned, its connection has logged out and the store has
// closed; wake opens the store and takes the lock again.
#include "support/InstallKeyForTesting.h"
#include <QCoreApplication>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QObject>

#include <future>

#include "ImapLiveAccount.h"
#include "accounts/AccountsController.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/DelayLocks.h"
#include "accounts/InternetCheck.h"
#include "accounts/SLQueue.h"
#include "accounts/SleepWatcher.h"
#include "support/PrivateBus.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

// The part of logind the watcher uses.
class DelayLogind : public QObject, public accountstest::DelayLocks {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString&, const QString&, const QString&, const QString& mode) { return take(mode); }
};

// Runs the main thread's events until `condition` holds; false after 20 s.
template <class F>
bool spinUntil(F condition) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (condition()) return true;
  }
  return false;
}

TEST(ImapSleep, TheDelayLockOutlastsTheIdleRunAndTheStore) {
  SKYLARK_REQUIRE_SERVERS();
  freshMailbox(97);
  // Every server line comes late, the answer to DONE too: a lock let go as soon as IDLE was
  // merely asked to end would go before the run returned.
  FaultProxy proxy;
  ASSERT_TRUE(proxy.start({}, {QStringLiteral("--delay-ms"), QStringLiteral("150")}));
  LiveAccount live;
  ASSERT_TRUE(live.start(97, proxy.port));
  const auto backend = live.account->backend();
  auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  ASSERT_TRUE(registry->AddModel(live.account));
  AccountsController::setShared(skylark::testing::installKeyForTesting(), nullptr);

  skylark::testing::PrivateBus bus;
  QString why;
  if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
  const QString logindName = QStringLiteral("org.freedesktop.login1");
  DelayLogind* logind = bus.add(logindName, QStringLiteral("/org/freedesktop/login1"), new DelayLogind);
  ASSERT_TRUE(logind);
  {
    SleepWatcher watcher(registry, bus.address());
    ASSERT_TRUE(watcher.holdsDelayLock());
    const int lock = logind->heldReadEnd.load();

    auto idle = std::async(std::launch::async, [&] { return backend->Idlex(); });
    ASSERT_TRUE(spinUntil([&] { return !proxy.commands("IDLE").isEmpty(); }));
    // The server's continuation has arrived: IDLE runs.
    ASSERT_TRUE(spinUntil([&] {
      const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(live.account->connQueue()->idleConnection());
      return imap && imap->session() && imap->session()->isIdling();
    }));
    ASSERT_TRUE(backend->idling());

    bus.emitSignal(logindName, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), {true});
    ASSERT_TRUE(spinUntil([&] { return accountstest::DelayLocks::released(lock); }));
    EXPECT_EQ(idle.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "lock let go while IDLE ran";
    EXPECT_FALSE(live.account->storeOpen());
    EXPECT_EQ(idle.get(), ImapIdle::Outcome::Interrupted);
    EXPECT_FALSE(backend->idling());
    const auto imap = std::dynamic_pointer_cast<CTCoreAccountImap>(live.account->connQueue()->idleConnection());
    ASSERT_TRUE(imap && imap->session());
    EXPECT_TRUE(imap->session()->isDisconnected()) << "the IDLE connection does not sleep logged in";

    bus.emitSignal(logindName, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), {false});
    ASSERT_TRUE(spinUntil([&] { return live.account->storeOpen() && watcher.holdsDelayLock(); }));
    EXPECT_EQ(logind->inhibits.load(), 2);
  }
  InternetCheck::sharedInternet().setSleeping(false);
  InternetCheck::sharedInternet().setInternetyx(true);
}

}  // namespace

#include "ImapSleepTest.moc"
