/*
 * Keeps transfers within a byte rate by counting in one-second windows. Bytes come in through
 * countBytes(); measure() closes a window that is over and, when the open one is overspent, sets
 * the wake-up time that mustWait() compares with the clock. The mutex is not recursive, so the
 * public methods call each other only before they take it.
 */
#include "platform/net/HttpThrottle.h"

#include <algorithm>
#include <chrono>

namespace skylark::http {

using namespace std::chrono;

HttpThrottle::HttpThrottle(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void HttpThrottle::setMaxBandwidthPerSecond(quint64 bytes) {
  std::lock_guard lock(mutex_);
  max_ = bytes;
  if (!max_) wakeUp_.reset();
}

quint64 HttpThrottle::maxBandwidthPerSecond() const {
  std::lock_guard lock(mutex_);
  return max_;
}

bool HttpThrottle::isThrottled() const { return maxBandwidthPerSecond() != 0; }

void HttpThrottle::countBytes(quint64 bytes) {
  std::lock_guard lock(mutex_);
  used_ += bytes;
}

void HttpThrottle::record() {
  const Clock::Duration now = clock_->now();
  if (used_ == 0) {
    history_.clear();
  } else {
    // Windows older than the history's reach, or a gap of idle windows, drop the oldest entries.
    double age = windowEnd_ ? duration<double>(*windowEnd_ - now).count() : 0;
    while (!history_.isEmpty() && (age < 0 || history_.size() > 5)) {
      history_.removeFirst();
      age += 1;
    }
  }
  history_.append(used_);
  windowEnd_ = now + seconds(1);
  used_ = 0;
  quint64 sum = 0;
  for (quint64 v : history_) sum += v;
  average_ = sum / quint64(history_.size());
}

void HttpThrottle::measure() {
  std::lock_guard lock(mutex_);
  if (!windowEnd_ || *windowEnd_ < clock_->now()) record();
  // The excess is paid off after the window at the full rate: a limit of 1000 with 1500 used wakes
  // 0.5 s after the window's end.
  if (max_ && used_ > max_)
    wakeUp_ = *windowEnd_ + duration_cast<Clock::Duration>(duration<double>(double(used_ - max_) / double(max_)));
}

quint64 HttpThrottle::maxUploadReadLength() {
  std::lock_guard lock(mutex_);
  // At most a quarter of the limit per read, cut to what is left: with a limit of 1000, 250 at
  // first, 100 once 900 are used, 0 from 1000 on.
  quint64 length = max_ / 4;
  if (max_ && used_ + length > max_) length = used_ < max_ ? max_ - used_ : 0;
  if (length == 0 || !windowEnd_ || *windowEnd_ < clock_->now()) wakeUp_ = windowEnd_;
  return length;
}

bool HttpThrottle::mustWait() {
  measure();
  std::lock_guard lock(mutex_);
  const bool wait = max_ && wakeUp_ && *wakeUp_ > clock_->now();
  waits_ += wait;
  return wait;
}

bool HttpThrottle::mustWaitBefore(quint64 bytes) {
  if (mustWait()) return true;
  std::lock_guard lock(mutex_);
  if (!max_ || !windowEnd_) return false;
  const double elapsed = 1.0 - duration<double>(*windowEnd_ - clock_->now()).count();
  // With a limit of 1000 and a quarter of the window gone, 200 used plus 100 more exceed 250 and
  // wait. The first bytes of a window pass this test whatever their size, or a block larger than
  // the limit would never go.
  const bool ahead = double(used_ + bytes) > double(max_) * std::clamp(elapsed, 0.0, 1.0) && used_ > 0;
  waits_ += ahead;
  return ahead;
}

quint64 HttpThrottle::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

quint64 HttpThrottle::averagePerSecond() const {
  std::lock_guard lock(mutex_);
  return average_;
}

qsizetype HttpThrottle::historySize() const {
  std::lock_guard lock(mutex_);
  return history_.size();
}

std::optional<Clock::Duration> HttpThrottle::wakeUp() const {
  std::lock_guard lock(mutex_);
  return wakeUp_;
}

std::optional<Clock::Duration> HttpThrottle::windowEnd() const {
  std::lock_guard lock(mutex_);
  return windowEnd_;
}

}  // namespace skylark::http
