// The slow transactions' tally and its summary line.
#include "store/SlowTransactions.h"

#include <QElapsedTimer>

#include "core/Const.h"

namespace skylark {

// Tallies slow transactions in a window that opens with the first slow one and closes, giving its
// summary line, at the first call at least kSummaryEveryMs later, slow or not. No timer runs here,
// so a window stays open until another transaction is noted. record feeds one process-wide tally
// from one shared clock, and note counts under the mutex, so several threads may report.
std::optional<QString> SlowTransactions::note(const QString& name, const QString& path, qint64 waitedMs, qint64 heldMs,
                                              qint64 nowMs) {
  std::lock_guard lock(mutex_);
  if (slow(waitedMs, heldMs)) {
    if (windowStart_ < 0) windowStart_ = nowMs;
    ++count_;
    mostWaited_ = std::max(mostWaited_, waitedMs);
    // Name, path and longestWaited_ belong to the longest hold; mostWaited_ may come from another
    // transaction. After (waited 1500, held 20) and (waited 5, held 300) the line says held 300,
    // waited 5, longest wait 1500.
    if (heldMs > longestHeld_) {
      longestHeld_ = heldMs;
      longestWaited_ = waitedMs;
      longestName_ = name;
      longestPath_ = path;
    }
  }
  if (windowStart_ < 0 || nowMs - windowStart_ < kSummaryEveryMs) return std::nullopt;
  const QString line = QStringLiteral("%1 slow transaction(s) in the last %2 s; the longest %3 on %4 held %5 ms "
                                      "(waited %6 ms); the longest wait %7 ms")
                           .arg(count_)
                           .arg((nowMs - windowStart_) / 1000)
                           .arg(longestName_, longestPath_)
                           .arg(longestHeld_)
                           .arg(longestWaited_)
                           .arg(mostWaited_);
  windowStart_ = -1;
  count_ = 0;
  longestHeld_ = -1;
  longestWaited_ = mostWaited_ = 0;
  longestName_.clear();
  longestPath_.clear();
  return line;
}

void SlowTransactions::record(const QString& name, const QString& path, qint64 waitedMs, qint64 heldMs) {
  // Never destroyed: a worker may end a transaction while the process exits.
  static auto* tally = new SlowTransactions;
  static const QElapsedTimer* clock = [] {
    auto* t = new QElapsedTimer;
    t->start();
    return t;
  }();
  if (const std::optional<QString> line = tally->note(name, path, waitedMs, heldMs, clock->elapsed())) Const::Loggy(*line);
}

}  // namespace skylark
