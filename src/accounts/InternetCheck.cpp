// The connectivity flags, their notices and the re-run of pending operations.
#include "accounts/InternetCheck.h"

#include <QNetworkInformation>

#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/GoogleOAuth.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

InternetCheck& InternetCheck::sharedInternet() {
  static InternetCheck* check = new InternetCheck();  // lives for the run
  return *check;
}

void InternetCheck::setClock(std::shared_ptr<Clock> clock) {
  std::lock_guard l(mutex_);
  clock_ = std::move(clock);
}

void InternetCheck::setRegistry(std::weak_ptr<AccountsController> registry) {
  std::lock_guard l(mutex_);
  registry_ = std::move(registry);
}

void InternetCheck::InitReach() {
  // Without a backend (a container, a system without NetworkManager) the network counts as up:
  // a wrong "down" would stop all mail, a wrong "up" only lets a connection fail.
  if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
    internetyx_ = true;
    return;
  }
  QNetworkInformation* info = QNetworkInformation::instance();
  const auto reachable = [info] { return info->reachability() == QNetworkInformation::Reachability::Online ||
                                         info->reachability() == QNetworkInformation::Reachability::Unknown; };
  internetyx_ = reachable();
  if (!watching_) {
    watching_ = true;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, [this, reachable] {
      if (reachable()) Connection();
      else NoConnection();
    });
  }
  StartNotifier();
}

bool InternetCheck::StartNotifier() {
  if (!internetyx_) NoConnection();
  return true;
}

void InternetCheck::Connection() {
  internetyx_ = true;
  ++generation_;
  AccountServices::notify(Notification(kHideErrorMessage, QVariantMap{{QStringLiteral("object"), QString()}}));
  AccountServices::notify(Notification(kInternetUp, QVariantMap{{QStringLiteral("object"), QString()}}));
  // Accounts whose token check found no network ask again now, or their connections never start.
  GoogleOAuth::shared().NetworkReturned();
  std::weak_ptr<AccountsController> weak;
  {
    std::lock_guard l(mutex_);
    weak = registry_;
  }
  ConcurrentQueue::global(QueuePriority::Background)->async([weak] {
    auto registry = weak.lock();
    if (!registry) registry = AccountsController::shared();
    if (!registry) return;
    const auto redo = AccountServices::shared()->redo;
    for (const AccountModelPtr& a : registry->RealAccountsWithLocal()) {
      redo->NetworkReturned(a);
      redo->RedoOperations(a);
    }
  });
}

void InternetCheck::NoConnection() {
  internetyx_ = false;
  const std::uint64_t generation = ++generation_;
  if (sleeping_) return;  // going to sleep is not a lost network
  std::shared_ptr<Clock> clock;
  {
    std::lock_guard l(mutex_);
    clock = clock_ ? clock_ : Clock::system();
  }
  clock->callAt(clock->now() + kDownDelay, [this, generation] {
    if (internetyx_ || sleeping_ || generation_ != generation) return;
    AccountServices::notify(Notification(kInternetDown, QVariantMap{{QStringLiteral("object"), QString()}}));
    AccountServices::notify(Notification(kShowErrorMessage, QVariantMap{{QStringLiteral("object"), QStringLiteral("Connection not available")}}));
  });
}

}  // namespace skylark
