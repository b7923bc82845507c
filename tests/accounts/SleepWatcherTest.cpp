// Sleep and wake through a fake logind on a private bus: the delay lock, the stores closed
// before the lock goes, opened again on wake.
#include "support/InstallKeyForTesting.h"
#include "accounts/SleepWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <mutex>

#include <gtest/gtest.h>


#include "AccountTestSupport.h"
#include "DelayLocks.h"
#include "accounts/AccountWatchers.h"
#include "accounts/InternetCheck.h"
#include "support/PrivateBus.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// The part of logind the watcher uses; it lives on a thread of its own so the watcher's
// blocking call can be answered.
class FakeLogind : public QObject, public accountstest::DelayLocks {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString&, const QString&, const QString&, const QString& mode) { return take(mode); }
};

bool lockReleased(int readEnd) { return accountstest::DelayLocks::released(readEnd); }

template <class F>
bool waitFor(F condition) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (condition()) return true;
  }
  return false;
}

const QString kLogind = QStringLiteral("org.freedesktop.login1");

// The fake logind on a private bus.
class LogindBus : public ::testing::Test {
 public:
  AccountEnv env;
  testing::PrivateBus bus;
  QString address;
  FakeLogind* logind = nullptr;

  void SetUp() override {
    QString why;
    if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
    address = bus.address();
    logind = bus.add(kLogind, QStringLiteral("/org/freedesktop/login1"), new FakeLogind);
    ASSERT_TRUE(logind);
  }
  void TearDown() override {
    InternetCheck::sharedInternet().setSleeping(false);
    InternetCheck::sharedInternet().setInternetyx(true);
  }
  void signal(bool start) { bus.emitSignal(kLogind, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), {start}); }
  AccountModelPtr openAccount(const std::shared_ptr<AccountsController>& registry, const QString& mail) {
    auto a = newAccount(mail);
    a->CreateAccount();
    EXPECT_TRUE(registry->AddModel(a));
    EXPECT_TRUE(a->OpenStore().ok());
    return a;
  }
};

TEST_F(LogindBus, DelayLockAndStoresAcrossSleep) {
  auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  auto a = openAccount(registry, QStringLiteral("sleep@example.org"));
  {
    SleepWatcher watcher(registry, address);
    ASSERT_TRUE(watcher.connected());
    EXPECT_TRUE(watcher.holdsDelayLock());
    EXPECT_EQ(logind->inhibits.load(), 1);
    const int firstLock = logind->heldReadEnd.load();
    EXPECT_FALSE(lockReleased(firstLock));

    std::atomic<int> afterWake{0};
    std::atomic<bool> openWhenCalled{false};
    watcher.setAfterWake([&] {
      openWhenCalled = a->storeOpen();
      ++afterWake;
    });
    signal(true);
    ASSERT_TRUE(waitFor([&] { return InternetCheck::sharedInternet().Sleeping(); }));
    // The handler returned before the stores closed: the closing runs off the main thread.
    ASSERT_TRUE(waitFor([&] { return !watcher.holdsDelayLock(); }));
    EXPECT_FALSE(a->storeOpen());
    EXPECT_TRUE(lockReleased(firstLock));  // let go only after the stores closed

    signal(false);
    ASSERT_TRUE(waitFor([&] { return !InternetCheck::sharedInternet().Sleeping(); }));
    ASSERT_TRUE(waitFor([&] { return a->storeOpen() && watcher.holdsDelayLock() && afterWake.load() == 1; }));
    EXPECT_TRUE(openWhenCalled.load());  // synchronisation restarts only after the stores opened
    EXPECT_TRUE(InternetCheck::sharedInternet().Internet());
    EXPECT_EQ(logind->inhibits.load(), 2);
  }
}

// What the program starts at launch: the network's return re-runs the registry's accounts, and
// sleep closes their stores; ending the watchers lets go of the lock.
class CountingRedo : public RedoSink {
 public:
  void RedoOperations(const std::shared_ptr<AccountModel>& a) override {
    std::lock_guard l(mutex);
    redone << a->mail();
  }
  QStringList list() {
    std::lock_guard l(mutex);
    return redone;
  }
  std::mutex mutex;
  QStringList redone;
};

TEST_F(LogindBus, TheProgramsWatchersServeItsRegistry) {
  auto redo = std::make_shared<CountingRedo>();
  env.install([&](AccountServices& s) { s.redo = redo; });
  auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  auto a = openAccount(registry, QStringLiteral("first@example.org"));
  auto b = openAccount(registry, QStringLiteral("second@example.org"));
  AccountsController::setShared(skylark::testing::installKeyForTesting(), nullptr);  // the watchers hold their own registry, not the shared one

  auto watchers = AccountWatchers::Start(registry, {address, false});
  ASSERT_TRUE(watchers);
  EXPECT_TRUE(watchers->sleepWatcher().connected());
  EXPECT_TRUE(watchers->sleepWatcher().holdsDelayLock());
  const int lock = logind->heldReadEnd.load();

  InternetCheck::sharedInternet().Connection();
  ASSERT_TRUE(waitFor([&] { return redo->list().size() == 2; }));
  EXPECT_EQ(redo->list(), (QStringList{"first@example.org", "second@example.org"}));

  signal(true);
  ASSERT_TRUE(waitFor([&] { return !b->storeOpen(); }));
  EXPECT_FALSE(a->storeOpen());
  signal(false);
  ASSERT_TRUE(waitFor([&] { return a->storeOpen() && b->storeOpen(); }));
  // The lock is taken again by a call of its own, which may answer after the stores reopened.
  ASSERT_TRUE(waitFor([&] { return watchers->sleepWatcher().holdsDelayLock(); }));
  const int second = logind->heldReadEnd.load();
  EXPECT_NE(second, lock);
  watchers.reset();
  EXPECT_TRUE(lockReleased(second));
  EXPECT_TRUE(a->CloseDb().ok());
  EXPECT_TRUE(b->CloseDb().ok());
}

}  // namespace
}  // namespace skylark

#include "SleepWatcherTest.moc"
