// The tally of slow database transactions: one summary line a minute at most, with the longest,
// written to the extended log. A slow transaction is for a developer looking at contention, not
// something a user can act on, so none reaches the terminal as a warning.
#pragma once

#include <QString>

#include <mutex>
#include <optional>

namespace skylark {

class SlowTransactions {
 public:
  // A transaction is slow when it waited over 1 s for its file or held it over 100 ms.
  static constexpr qint64 kSlowWaitMs = 1000, kSlowHoldMs = 100;
  // One summary a minute at most.
  static constexpr qint64 kSummaryEveryMs = 60000;

  static bool slow(qint64 waitedMs, qint64 heldMs) { return waitedMs > kSlowWaitMs || heldMs > kSlowHoldMs; }

  // Counts one transaction ended at `nowMs` (a monotonic clock). Answers the summary line due
  // then (the minute's count and its longest hold), once a minute has passed since the first
  // slow transaction of the window; nothing otherwise.
  std::optional<QString> note(const QString& name, const QString& path, qint64 waitedMs, qint64 heldMs, qint64 nowMs);

  // The program's tally: notes and writes the line due through the extended log.
  static void record(const QString& name, const QString& path, qint64 waitedMs, qint64 heldMs);

 private:
  std::mutex mutex_;
  qint64 windowStart_ = -1;  // no slow transaction in the window yet
  qint64 count_ = 0;
  qint64 longestHeld_ = -1, longestWaited_ = 0;
  qint64 mostWaited_ = 0;
  QString longestName_, longestPath_;
};

}  // namespace skylark
