// The rules' loop ledger.
#include "rules/engine/RuleHop.h"

namespace skylark {

// Keeps, for each message, the rule moves of the last 24 hours and answers whether another may
// follow. note adds a hop and prunes stale ones, while check only reads. Both lock the mutex
// first, because recentLocked reads the shared map without locking.
QList<RuleHop::Hop> RuleHop::recentLocked(const QString& message, qint64 now) const {
  QList<Hop> out;
  for (const Hop& h : hops_.value(message))
    if (now - h.when < kWindowSecs) out << h;
  return out;
}

RuleHop::Refusal RuleHop::check(const QString& message, const QString& from, const QString& to, qint64 now) const {
  std::lock_guard l(mutex_);
  const QList<Hop> recent = recentLocked(message, now);
  Refusal r;
  for (const Hop& h : recent) {
    if (h.from == to) {
      r.refused = true;
      r.ruleIdx = h.ruleIdx;
      return r;
    }
  }
  Q_UNUSED(from);
  // After A to B, B to C and C to D within the window, D to E is refused here; D to A was already
  // refused above.
  if (recent.size() >= kMostHops) {
    r.refused = true;
    r.tooMany = true;
    r.ruleIdx = recent.last().ruleIdx;
  }
  return r;
}

void RuleHop::note(const QString& message, const QString& from, const QString& to, qint64 now, qint64 ruleIdx) {
  std::lock_guard l(mutex_);
  auto it = hops_.find(message);
  if (it == hops_.end()) {
    it = hops_.insert(message, {});
    order_.push_back(message);
  }
  it->removeIf([now](const Hop& h) { return now - h.when >= kWindowSecs; });
  it->append(Hop{from, to, now, ruleIdx});
  while (qsizetype(order_.size()) > kMostMessages) {
    hops_.remove(order_.front());
    order_.pop_front();
  }
}

qsizetype RuleHop::size() const {
  std::lock_guard l(mutex_);
  return hops_.size();
}

}  // namespace skylark
