// The logind sleep and wake notices.
#include "accounts/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <atomic>

#include <unistd.h>

#include "accounts/AccountsController.h"
#include "accounts/InternetCheck.h"

namespace skylark {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
std::atomic<int> gConnections{0};
}  // namespace

SleepWatcher::SleepWatcher(std::weak_ptr<AccountsController> registry, const QString& busAddress)
    : registry_(std::move(registry)), connectionName_(QStringLiteral("skylark-sleep-%1").arg(++gConnections)) {
  QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName_)
                                             : QDBusConnection::connectToBus(busAddress, connectionName_);
  if (!bus.isConnected()) return;
  connected_ = bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
  if (connected_) takeDelayLock();
}

SleepWatcher::~SleepWatcher() {
  releaseDelayLock();
  QDBusConnection::disconnectFromBus(connectionName_);
}

bool SleepWatcher::takeDelayLock() {
  if (lockFd_ >= 0) return true;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Skylark") << QStringLiteral("Closing the mail stores")
       << QStringLiteral("delay");
  const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection(connectionName_).call(call, QDBus::Block, 5000);
  if (!reply.isValid() || !reply.value().isValid()) return false;
  lockFd_ = ::dup(reply.value().fileDescriptor());
  return lockFd_ >= 0;
}

void SleepWatcher::releaseDelayLock() {
  if (lockFd_ < 0) return;
  ::close(lockFd_);
  lockFd_ = -1;
}

void SleepWatcher::prepareForSleep(bool start) {
  if (start) willSleep();
  else didWake();
}

void SleepWatcher::willSleep() {
  InternetCheck::sharedInternet().setSleeping(true);
  if (auto registry = registry_.lock()) {
    for (const AccountModelPtr& a : registry->RealAccountsWithLocal()) a->CloseForSleep();
  }
  // Every store is closed: the machine may sleep now.
  releaseDelayLock();
}

void SleepWatcher::didWake() {
  InternetCheck::sharedInternet().setSleeping(false);
  if (auto registry = registry_.lock()) {
    for (const AccountModelPtr& a : registry->RealAccountsWithLocal()) a->OpenFromSleep();
  }
  takeDelayLock();
  InternetCheck::sharedInternet().Connection();
}

}  // namespace skylark
