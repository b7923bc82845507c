// Whether the internet can be reached and whether the machine is going to sleep: two flags every
// server job reads first, the notices when the network goes and comes back, and the re-run of
// pending operations when it returns. Reachability comes from QNetworkInformation (reachable when
// no backend loads); sleep and wake from logind (SleepWatcher).
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace skylark {

class Clock;
class AccountsController;

class InternetCheck {
 public:
  static InternetCheck& sharedInternet();

  // Starts watching the system's reachability; without a backend the network counts as reachable.
  void InitReach();
  bool StartNotifier();

  bool Internet() const { return internetyx_.load(); }
  bool Sleeping() const { return sleeping_.load(); }
  void setSleeping(bool v) { sleeping_.store(v); }
  void setInternetyx(bool v) { internetyx_.store(v); }

  // The network came back: the flag, "hideErrorMessage" and "INTERNETUP", then every account's
  // pending operations re-run in the background.
  void Connection();
  // The network went: the flag; 5 s later, still down and not asleep, "INTERNETDOWN" and
  // "showErrorMessage".
  void NoConnection();

  // For tests: the clock of the delayed report and the registry whose accounts are re-run.
  void setClock(std::shared_ptr<Clock> clock);
  void setRegistry(std::weak_ptr<AccountsController> registry);

  static constexpr std::chrono::seconds kDownDelay{5};

 private:
  InternetCheck() = default;
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> internetyx_{true};
  std::atomic<std::uint64_t> generation_{0};  // a down report is dropped when the network moved since
  std::mutex mutex_;
  std::shared_ptr<Clock> clock_;
  std::weak_ptr<AccountsController> registry_;
  bool watching_ = false;
};

}  // namespace skylark
