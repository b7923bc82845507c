// Restarting synchronisation after a wake.
#include "app/life/WakeSync.h"

#include "accounts/AccountsController.h"
#include "platform/ui/KScheduler.h"

namespace skylark {

std::function<void()> WakeSyncBlock(std::weak_ptr<AccountsController> registry,
                                    std::function<void()> refreshCurrentFolder) {
  return [registry = std::move(registry), refresh = std::move(refreshCurrentFolder)] {
    const auto background = KScheduler::globalQueue(QueuePriority::Background);
    KScheduler::shared().after(kWakeSyncDelay, background, [registry, refresh, background] {
      // The registry is asked again: accounts may have come or gone while the machine slept.
      if (const auto r = registry.lock()) {
        for (const AccountModelPtr& a : r->RealAccountsWithLocal()) a->StartUpdateFetch();
      }
      if (refresh) background->async(refresh);
    });
  };
}

}  // namespace skylark
