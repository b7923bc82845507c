// The rules' loop ledger: which messages a rule moved, from where to where and when. A rule may
// not move a message back into a folder a rule moved it out of within the last 24 hours, nor
// move one a fourth time within them: two rules that hand mail to each other (A moves to B, a rule
// on B moves back) stop at the second hop instead of moving the message for ever. Bounded in the
// messages it remembers; the oldest are forgotten first.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <mutex>

namespace skylark {

class RuleHop {
 public:
  static constexpr qint64 kWindowSecs = 24 * 60 * 60;
  static constexpr int kMostHops = 3;
  static constexpr qsizetype kMostMessages = 20000;

  struct Hop {
    QString from, to;  // folder keys
    qint64 when = 0;   // seconds since 1970
    qint64 ruleIdx = 0;
  };
  // Why a move is refused; `ruleIdx` the rule that made the hop it would undo (0 for too many).
  struct Refusal {
    bool refused = false;
    qint64 ruleIdx = 0;
    bool tooMany = false;
  };

  // Whether a rule may move the message (by its key) from one folder to another now.
  Refusal check(const QString& message, const QString& from, const QString& to, qint64 now) const;
  // The move was prepared.
  void note(const QString& message, const QString& from, const QString& to, qint64 now, qint64 ruleIdx);
  qsizetype size() const;

 private:
  QList<Hop> recentLocked(const QString& message, qint64 now) const;

  mutable std::mutex mutex_;
  QHash<QString, QList<Hop>> hops_;
  std::deque<QString> order_;  // first noted first
};

}  // namespace skylark
