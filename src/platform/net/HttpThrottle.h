// The client's bandwidth budget: a rolling one-second window on the program's Clock, the history
// of the last windows, and when a throttled transfer may go on. One per engine; the engine pauses
// a transfer until the wake-up time and sizes reads from what is left of the window.
#pragma once

#include "platform/foundation/Clock.h"

#include <QList>

#include <memory>
#include <mutex>
#include <optional>

namespace skylark::http {

class HttpThrottle {
 public:
  explicit HttpThrottle(std::shared_ptr<Clock> clock);

  void setMaxBandwidthPerSecond(quint64 bytes);  // 0: no throttling
  quint64 maxBandwidthPerSecond() const;
  bool isThrottled() const;

  void countBytes(quint64 bytes);
  // Starts a new window when the current one is over; sets the wake-up time when it is overspent.
  void measure();
  // How much an upload may read now (0: one byte, and wait for the wake-up time).
  quint64 maxUploadReadLength();
  // Whether a throttled transfer must wait now (after measuring).
  bool mustWait();
  // As mustWait, and also while these bytes would run ahead of the window's budget spread evenly
  // over the window: a transfer keeps the pace instead of spending a window's budget at once.
  bool mustWaitBefore(quint64 bytes);

  quint64 averagePerSecond() const;
  quint64 waits() const;  // how often a transfer was told to wait
  qsizetype historySize() const;
  std::optional<Clock::Duration> wakeUp() const;
  std::optional<Clock::Duration> windowEnd() const;

 private:
  void record();  // under the lock

  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  quint64 max_ = 0;
  quint64 used_ = 0;
  std::optional<Clock::Duration> windowEnd_;
  QList<quint64> history_;
  quint64 average_ = 0;
  std::optional<Clock::Duration> wakeUp_;
  quint64 waits_ = 0;
};

}  // namespace skylark::http
