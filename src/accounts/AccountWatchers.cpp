// Starting the accounts' watchers.
#include "accounts/AccountWatchers.h"

#include "accounts/AccountsController.h"
#include "accounts/InternetCheck.h"
#include "accounts/SleepWatcher.h"

namespace skylark {

std::unique_ptr<AccountWatchers> AccountWatchers::Start(const std::shared_ptr<AccountsController>& registry, Options options) {
  std::unique_ptr<AccountWatchers> watchers(new AccountWatchers());
  InternetCheck& internet = InternetCheck::sharedInternet();
  internet.setRegistry(registry);
  if (options.watchReachability) internet.InitReach();
  watchers->sleep_ = std::make_unique<SleepWatcher>(registry, options.logindBus);
  if (!watchers->sleep_->connected()) qWarning("[***ERROR***] No sleep and wake notices: logind cannot be reached");
  return watchers;
}

AccountWatchers::~AccountWatchers() = default;

}  // namespace skylark
