// Sleep and wake through a fake logind on a private bus: the delay lock, the stores closed
// before the lock goes, opened again on wake.
#include "accounts/SleepWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "AccountTestSupport.h"
#include "accounts/InternetCheck.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;
using accountstest::newAccount;

// The part of logind the watcher uses; it lives on a thread of its own so the watcher's
// blocking call can be answered.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  std::atomic<int> inhibits{0};
  std::atomic<int> heldReadEnd{-1};
 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString&, const QString&, const QString&, const QString& mode) {
    if (mode != QStringLiteral("delay")) return {};
    int fds[2];
    if (::pipe(fds) != 0) return {};
    ++inhibits;
    const int old = heldReadEnd.exchange(fds[0]);
    if (old >= 0) ::close(old);
    QDBusUnixFileDescriptor out(fds[1]);  // duplicates
    ::close(fds[1]);
    return out;
  }
};

bool lockReleased(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;  // the writer's end closed: end of file
}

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

TEST(SleepWatcher, DelayLockAndStoresAcrossSleep) {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  AccountEnv env;
  QProcess bus;
  bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  ASSERT_TRUE(bus.waitForReadyRead(5000));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  ASSERT_FALSE(address.isEmpty());

  QThread logindThread;
  logindThread.start();
  auto* logind = new FakeLogind;
  logind->moveToThread(&logindThread);
  bool registered = false;
  QMetaObject::invokeMethod(logind, [&] {
    QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("fake-logind"));
    registered = c.registerService(QStringLiteral("org.freedesktop.login1")) &&
                 c.registerObject(QStringLiteral("/org/freedesktop/login1"), logind, QDBusConnection::ExportAllSlots);
  }, Qt::BlockingQueuedConnection);
  ASSERT_TRUE(registered);

  auto registry = AccountsController::create(false);
  auto a = newAccount(QStringLiteral("sleep@example.org"));
  a->CreateAccount();
  ASSERT_TRUE(registry->AddModel(a));
  ASSERT_TRUE(a->OpenStore().ok());
  {
    SleepWatcher watcher(registry, address);
    ASSERT_TRUE(watcher.connected());
    EXPECT_TRUE(watcher.holdsDelayLock());
    EXPECT_EQ(logind->inhibits.load(), 1);
    const int firstLock = logind->heldReadEnd.load();
    EXPECT_FALSE(lockReleased(firstLock));

    auto signal = [&](bool start) {
      QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
      m << start;
      QMetaObject::invokeMethod(logind, [m] { QDBusConnection(QStringLiteral("fake-logind")).send(m); }, Qt::BlockingQueuedConnection);
    };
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
  QMetaObject::invokeMethod(logind, [&] {
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    delete logind;
  }, Qt::BlockingQueuedConnection);
  logindThread.quit();
  logindThread.wait();
  bus.terminate();
  bus.waitForFinished(3000);
  InternetCheck::sharedInternet().setSleeping(false);
}

}  // namespace
}  // namespace skylark

#include "SleepWatcherTest.moc"
