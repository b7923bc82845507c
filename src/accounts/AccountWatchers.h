// What the program starts once for its accounts at launch: the internet reachability watch and
// the sleep and wake notices. The application controller calls `AccountWatchers::Start` on the
// main thread once the registry exists, and keeps the result until it quits (destroying it lets
// go of the sleep lock).
#pragma once

#include <QString>

#include <memory>

namespace skylark {

class AccountsController;
class SleepWatcher;

class AccountWatchers {
 public:
  struct Options {
    QString logindBus;             // the bus serving logind; the system bus when empty
    bool watchReachability = true;  // off only where a test keeps the network flags itself
  };

  // Hands the registry to the reachability watch (whose return re-runs the accounts' pending
  // operations), starts the watch, and listens for sleep and wake, holding a delay lock while
  // awake. A bus that cannot be reached leaves the accounts without sleep notices (logged).
  static std::unique_ptr<AccountWatchers> Start(const std::shared_ptr<AccountsController>& registry, Options options);
  static std::unique_ptr<AccountWatchers> Start(const std::shared_ptr<AccountsController>& registry) {
    return Start(registry, Options{});
  }
  ~AccountWatchers();

  SleepWatcher& sleepWatcher() const { return *sleep_; }

 private:
  AccountWatchers() = default;
  std::unique_ptr<SleepWatcher> sleep_;
};

}  // namespace skylark
