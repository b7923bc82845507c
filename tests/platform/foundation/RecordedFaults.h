// The threading faults reported while one of these lives, recorded instead of aborting or logging,
// and a way to run code where the main thread must not wait.
#pragma once

#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>

#include "platform/foundation/MainQueue.h"

#include "platform/foundation/ThreadFaults.h"

namespace skylark::testing {

class RecordedFaults {
 public:
  RecordedFaults()
      : previous_(ThreadFaults::setHandler([this](const QString& line) {
          std::lock_guard lock(mutex_);
          lines_ << line;
        })) {}
  ~RecordedFaults() { ThreadFaults::setHandler(previous_); }
  RecordedFaults(const RecordedFaults&) = delete;
  RecordedFaults& operator=(const RecordedFaults&) = delete;
  QStringList lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
  ThreadFaults::Handler previous_;
};

// Runs `block` as a main-queue block, as the event loop runs one (a paint, a key); false when it
// did not run within ten seconds.
inline bool runOnMainQueue(const std::function<void()>& block) {
  bool ran = false;
  MainQueue::shared()->async([&] {
    block();
    ran = true;
  });
  return MainQueue::shared()->pumpUntil([&] { return ran; }, std::chrono::seconds(10));
}

}  // namespace skylark::testing
