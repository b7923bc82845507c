// The logind sleep and wake notices.
#include "accounts/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <QTimer>

#include <atomic>

#include <unistd.h>

#include "accounts/AccountsController.h"
#include "accounts/InternetCheck.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {
// Closes the accounts' stores before the machine sleeps and reopens them on wake, driven by
// logind's PrepareForSleep signal. A delay lock, held as a file descriptor, makes logind wait
// until the stores are closed or a time bound has passed. Closing and reopening run on one serial
// queue, so a wake that comes early reopens only after the close has finished. The lock and the
// generation counter are handled on the main thread, and each wake asks for a new lock.
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
// Qt keeps bus connections by name for the whole process, so a number keeps two watchers from
// sharing one: the first gets skylark-sleep-1.
std::atomic<int> gConnections{0};
}  // namespace

SleepWatcher::SleepWatcher(std::weak_ptr<AccountsController> registry, const QString& busAddress)
    : registry_(std::move(registry)),
      queue_(SerialQueue::create(QStringLiteral("sleep"))),
      connectionName_(QStringLiteral("skylark-sleep-%1").arg(++gConnections)) {
  QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName_)
                                             : QDBusConnection::connectToBus(busAddress, connectionName_);
  if (!bus.isConnected()) return;
  connected_ = bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
  // Taken only when the signal is connected; without it nothing would release the lock before a
  // sleep, and each one would be held up to logind's own limit.
  if (connected_) takeDelayLock();
}

SleepWatcher::~SleepWatcher() {
  // Waits for queued closing or reopening to finish while the lock still holds off sleep.
  flush();
  releaseDelayLock();
  QDBusConnection::disconnectFromBus(connectionName_);
}

namespace {
QDBusMessage inhibitCall() {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Skylark") << QStringLiteral("Closing the mail stores")
       << QStringLiteral("delay");
  return call;
}
}  // namespace

bool SleepWatcher::takeDelayLock() {
  if (lockFd_ >= 0) return true;
  const QDBusReply<QDBusUnixFileDescriptor> reply =
      QDBusConnection(connectionName_).call(inhibitCall(), QDBus::Block, 5000);
  if (!reply.isValid() || !reply.value().isValid()) return false;
  // The reply closes its own descriptor when it is destroyed, and logind drops the lock once the
  // last copy is closed, so a duplicate is kept.
  lockFd_ = ::dup(reply.value().fileDescriptor());
  return lockFd_ >= 0;
}

// On wake the main thread does not wait for logind's answer.
void SleepWatcher::takeDelayLockAsync() {
  if (lockFd_ >= 0) return;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(connectionName_).asyncCall(inhibitCall(), 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    w->deleteLater();
    // Checked again because two wakes close together can both have a call pending; overwriting the
    // first descriptor would leak it.
    if (lockFd_ >= 0 || !reply.isValid() || !reply.value().isValid()) return;
    lockFd_ = ::dup(reply.value().fileDescriptor());
  });
}

void SleepWatcher::flush() {
  queue_->sync([] {});
}

void SleepWatcher::releaseDelayLock() {
  if (lockFd_ < 0) return;
  ::close(lockFd_);
  // Makes a second release harmless, as both the timer and the finished close call this.
  lockFd_ = -1;
}

void SleepWatcher::prepareForSleep(bool start) {
  if (start) willSleep();
  else didWake();
}

void SleepWatcher::willSleep() {
  InternetCheck::sharedInternet().setSleeping(true);
  const quint64 generation = ++sleepGeneration_;
  QPointer<SleepWatcher> self(this);
  const auto release = [self, generation] {
    // A late release must not drop a newer lock: sleep sets generation 1, wake 2, the next sleep
    // 3, so the first sleep's timer finds 1 against 3 and does nothing.
    if (self && self->sleepGeneration_ == generation) self->releaseDelayLock();
  };
  // A store that takes too long to close must not keep the machine awake: the lock goes after
  // the bound even so.
  QTimer::singleShot(kCloseBound, this, release);
  const auto registry = registry_.lock();
  const AccountsController::List accounts = registry ? registry->RealAccountsWithLocal() : AccountsController::List();
  queue_->async([accounts, release] {
    for (const AccountModelPtr& a : accounts) a->CloseForSleep();
    // Every store is closed: the machine may sleep now.
    MainQueue::shared()->async(release);
  });
}

void SleepWatcher::didWake() {
  ++sleepGeneration_;
  InternetCheck::sharedInternet().setSleeping(false);
  const auto registry = registry_.lock();
  const AccountsController::List accounts = registry ? registry->RealAccountsWithLocal() : AccountsController::List();
  std::function<void()> after = afterWake_;
  // The callback was copied on the calling thread and runs here on the queue, after the stores are
  // open again.
  queue_->async([accounts, after] {
    for (const AccountModelPtr& a : accounts) a->OpenFromSleep();
    // The network is taken to be back without waiting for it; the reachability watch then
    // reports the true state.
    InternetCheck::sharedInternet().Connection();
    InternetCheck::sharedInternet().StartNotifier();
    if (after) after();
  });
  takeDelayLockAsync();
}

}  // namespace skylark
