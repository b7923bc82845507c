// The system clock: one timer thread that makes the calls as their deadlines pass.
#include "platform/foundation/Clock.h"

#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace skylark {

namespace {

class SystemClock final : public Clock {
 public:
  Duration now() const override {
    timespec ts{};
    // CLOCK_BOOTTIME counts suspended time, unlike steady_clock.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }

  std::uint64_t callAt(Duration deadline, Callback callback) override {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++lastId_;
    auto it = byDeadline_.emplace(deadline, Entry{id, std::move(callback)});
    byId_.emplace(id, it);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });  // never joined: lives as long as the process
    if (it == byDeadline_.begin()) wake_.notify_one();
    return id;
  }

  void cancelCall(std::uint64_t id) override {
    Callback dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    auto found = byId_.find(id);
    if (found == byId_.end()) return;
    dropped = std::move(found->second->second.callback);
    byDeadline_.erase(found->second);
    byId_.erase(found);
  }

 private:
  struct Entry {
    std::uint64_t id;
    Callback callback;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (byDeadline_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const Duration first = byDeadline_.begin()->first;
      const Duration current = now();
      if (first > current) {
        // The wait itself runs on steady time, which stops while the machine sleeps: wake at
        // least every second to notice deadlines passed during a sleep.
        wake_.wait_for(lock, std::min<Duration>(first - current, std::chrono::seconds(1)));
        continue;
      }
      auto it = byDeadline_.begin();
      Callback callback = std::move(it->second.callback);
      byId_.erase(it->second.id);
      byDeadline_.erase(it);
      lock.unlock();
      callback();
      callback = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Duration, Entry> byDeadline_;
  std::unordered_map<std::uint64_t, std::multimap<Duration, Entry>::iterator> byId_;
  std::uint64_t lastId_ = 0;
  std::thread thread_;
};

}  // namespace

const std::shared_ptr<Clock>& Clock::system() {
  static auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());  // never destroyed
  return *clock;
}

}  // namespace skylark
