// The rules' recent automatic runs as the rules window lists them: what ran, when, on how many
// messages, and whether it can still be undone; and the badges of a rule that looped or whose
// pattern was too slow. The engine keeps them; the window only reads and asks.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

#include "platform/foundation/Error.h"

namespace skylark {

struct RecentRuleRun {
  QString id;
  qint64 ruleIdx = 0;
  QString ruleName;
  QDateTime when;
  QString summary;  // "Moved 3 messages to Newsletters"
  bool undoable = false;
};

class RecentRuleRuns {
 public:
  virtual ~RecentRuleRuns() = default;
  // The last runs, newest first (at most 50).
  virtual QList<RecentRuleRun> recentRuns() const = 0;
  // Undoes one run; `done` on the main thread with the outcome.
  virtual void undo(const QString& id, std::function<void(Error)> done) = 0;
  // "loop" or "pattern too slow" for a rule the engine stopped; empty for none.
  virtual QString badge(qint64 ruleIdx) const = 0;
};

}  // namespace skylark
