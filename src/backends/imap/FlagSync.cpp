// Set differences of local and server flag states, with the user's pending marks held back.
#include "backends/imap/FlagSync.h"

namespace skylark {

FlagSyncPlan PlanFlagSync(const std::vector<qint64>& knownUids, const QSet<qint64>& local, const MCOIndexSet& server,
                          const std::function<bool(qint64)>& userChanged) {
  FlagSyncPlan plan;
  for (qint64 uid : knownUids) {
    if (uid <= 0) continue;
    const bool here = local.contains(uid);
    const bool there = server.containsIndex(uint64_t(uid));
    if (here == there || (userChanged && userChanged(uid))) continue;
    (there ? plan.turnOn : plan.turnOff) << uid;
  }
  return plan;
}

}  // namespace skylark
