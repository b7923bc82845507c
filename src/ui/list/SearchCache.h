// Full-text results of the global search, kept per (tokens, accounts searched): loads and merges
// while a search is shown reuse them, and the store is searched again only for other tokens or
// other accounts. A search of All Accounts keeps at most 5000 matches per account and says so.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

#include "ui/list/FilterState.h"
#include "ui/list/ListPorts.h"

namespace skylark {

struct SearchMatches {
  bool executed = false;  // some account ran a full-text statement
  bool truncated = false; // some account had more matches than the cap
  QHash<qint64, QSet<qint64>> ids;  // account row id -> matching message row ids
  // Whether the text stage lets the message through (always, when nothing was executed).
  bool admits(qint64 account, qint64 rowid) const;
};

class SearchCache {
 public:
  static constexpr qint64 kAggregateLimit = 5000;
  static constexpr int kEntries = 8;

  // The matches of the state's tokens over the environment's search accounts (nothing outside
  // global search). Runs the store's search when these tokens and accounts are not cached; the
  // accounts of an aggregate search run side by side.
  std::shared_ptr<const SearchMatches> matches(const FilterState& state, const ListEnvironment& environment);
  void clear();
  int searchesRun() const;  // tests: how often the store was searched

 private:
  mutable std::mutex mutex_;
  QList<std::pair<QString, std::shared_ptr<const SearchMatches>>> entries_;  // most recent last
  int searches_ = 0;
};

}  // namespace skylark
