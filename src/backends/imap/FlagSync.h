// The comparison of a folder's read and flagged states with the server's: which messages to mark
// seen or unseen, starred or unstarred. A message whose read or star change the user made is not
// yet on the server keeps the user's state; placeholders never take part.
#pragma once

#include <QList>
#include <QSet>

#include <functional>
#include <vector>

#include "platform/mail/MCOIndexSet.h"

namespace skylark {

struct FlagSyncPlan {
  QList<qint64> turnOn;   // uids whose bit the server has and the folder lacks
  QList<qint64> turnOff;  // uids whose bit the folder has and the server lacks
  bool isEmpty() const { return turnOn.isEmpty() && turnOff.isEmpty(); }
  bool operator==(const FlagSyncPlan&) const = default;
};

// `knownUids`: the folder's positive uids, ascending; `local`: those of them holding the state
// (unread, or starred); `server`: the server's uids in that state, as ranges; `userChanged`: the
// uid has a pending user mark. Only known positive uids are planned (the server's set is never
// expanded), both lists ascending.
FlagSyncPlan PlanFlagSync(const std::vector<qint64>& knownUids, const QSet<qint64>& local, const MCOIndexSet& server,
                          const std::function<bool(qint64)>& userChanged);

}  // namespace skylark
