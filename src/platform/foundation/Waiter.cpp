// A one-shot event that one thread waits on.
#include "platform/foundation/Waiter.h"

#include "platform/foundation/MainQueue.h"

namespace skylark {

Waiter::Waiter() : onMain_(MainQueue::isMainThread()) {}

void Waiter::signal() {
  if (onMain_) {
    MainQueue::shared()->signalMainWaiter(*this);
    return;
  }
  std::lock_guard lock(mutex_);
  done_ = true;
  cv_.notify_all();  // under the lock: the waiter may destroy us as soon as it sees done_
}

void Waiter::reset() {
  if (onMain_) {
    MainQueue::shared()->resetMainWaiter(*this);
    return;
  }
  std::lock_guard lock(mutex_);
  done_ = false;
}

void Waiter::wait() {
  if (onMain_) {
    MainQueue::shared()->waitOnMain(*this);
    return;
  }
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return done_; });
}

}  // namespace skylark
