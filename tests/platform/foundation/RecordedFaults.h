// The threading faults reported while one of these lives, recorded instead of aborting or logging.
#pragma once

#include <QStringList>

#include <mutex>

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

}  // namespace skylark::testing
