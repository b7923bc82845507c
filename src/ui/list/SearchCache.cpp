// The global search's full-text stage and its cache.
#include "ui/list/SearchCache.h"

#include <QStringList>

#include <thread>

#include "store/FullTextSearch.h"

namespace skylark {

// Until some account's search has executed every message passes, so a list without a global search
// is not narrowed; after that, an account absent from ids has all its messages rejected.
bool SearchMatches::admits(qint64 account, qint64 rowid) const {
  if (!executed) return true;
  const auto it = ids.constFind(account);
  return it != ids.cend() && it->contains(rowid);
}

// Looks the key up under the lock, searches on a miss with the lock released, then stores the
// result, which later callers with the same key share read-only.
std::shared_ptr<const SearchMatches> SearchCache::matches(const FilterState& state, const ListEnvironment& environment) {
  if (!state.globalSearching) return std::make_shared<SearchMatches>();
  bool aggregate = false;
  const QList<ListAccount> accounts = environment.searchAccounts(&aggregate);
  QStringList accountIds;
  for (const ListAccount& a : accounts) accountIds << QString::number(a.account ? a.account->rowid() : 0);
  // Capped and uncapped results must not share an entry: accounts 3 and 5 end the key in "|3,5",
  // or in "|3,5|all" when aggregated.
  const QString key = state.tokensKey() + QLatin1Char('|') + accountIds.join(QLatin1Char(',')) +
                      (aggregate ? QStringLiteral("|all") : QString());
  {
    std::lock_guard lock(mutex_);
    for (const auto& [k, value] : entries_) {
      if (k == key) return value;
    }
  }
  QList<SearchTerm> terms;
  for (const auto& token : state.globalSearchArray) {
    if (token) terms << SearchTerm::token(token->type, token->valueString());
  }
  auto result = std::make_shared<SearchMatches>();
  std::mutex resultMutex;
  auto searchOne = [&](const ListAccount& a) {
    if (!a.account || !a.store) return;
    const qint64 limit = aggregate ? kAggregateLimit : 0;
    const QueryModelPtr found = a.store->search().SearchForSearchModels(terms, limit);
    if (!found || !found->queryExecuted) return;
    QSet<qint64> ids(found->ids.cbegin(), found->ids.cend());
    bool cut = false;
    // The store's cap holds per shard; the account as a whole keeps at most the cap.
    if (aggregate && ids.size() >= kAggregateLimit) {
      // Reaching the cap exactly already counts as cut; the ids dropped next go in the set's own
      // order, not by age or relevance.
      cut = ids.size() > kAggregateLimit || found->ids.size() >= kAggregateLimit;
      while (ids.size() > kAggregateLimit) ids.erase(ids.begin());
    }
    // Workers fill the one result concurrently, so only this merge is serialized, not the
    // searches.
    std::lock_guard lock(resultMutex);
    result->executed = true;
    result->truncated = result->truncated || cut;
    result->ids.insert(a.account->rowid(), std::move(ids));
  };
  if (aggregate && accounts.size() > 1) {
    std::vector<std::thread> workers;
    workers.reserve(std::size_t(accounts.size()));
    for (const ListAccount& a : accounts) workers.emplace_back(searchOne, a);
    // The threads use this call's locals by reference, so all must finish before it returns.
    for (auto& w : workers) w.join();
  } else {
    for (const ListAccount& a : accounts) searchOne(a);
  }
  std::lock_guard lock(mutex_);
  ++searches_;
  // A hit does not move its entry, so the earliest stored goes first.
  entries_.append({key, result});
  while (entries_.size() > kEntries) entries_.removeFirst();
  return result;
}

void SearchCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

int SearchCache::searchesRun() const {
  std::lock_guard lock(mutex_);
  return searches_;
}

}  // namespace skylark
