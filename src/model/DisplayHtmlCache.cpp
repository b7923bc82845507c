// The display HTML cache.
#include "model/DisplayHtmlCache.h"

#include <QHashFunctions>

namespace skylark {

namespace {
// Two bytes per QChar, so 1,000 characters cost 2,000; the key and the list node are not counted.
qsizetype costOf(const QString& html) { return html.size() * qsizetype(sizeof(QChar)); }
}  // namespace

// Mixes the same five fields that the defaulted == compares; a field added to the key belongs here
// too.
size_t qHash(const DisplayHtmlKey& key, size_t seed) {
  return qHashMulti(seed, key.account, key.rowid, key.revision, key.expand, key.expandedQuotePref);
}

std::optional<QString> DisplayHtmlCache::lookup(const DisplayHtmlKey& key) {
  std::lock_guard lock(mutex_);
  const auto it = index_.constFind(key);
  if (it == index_.cend()) return std::nullopt;
  // Splicing relinks the node without copying, so the iterator held in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, *it);
  return entries_.front().second;
}

void DisplayHtmlCache::insert(const DisplayHtmlKey& key, const QString& html) {
  if (costOf(html) > maxBytes_) return;  // never worth a whole cache
  std::lock_guard lock(mutex_);
  if (const auto it = index_.constFind(key); it != index_.cend()) {
    // The replaced text's cost comes off first, or bytes_ would count the key twice.
    bytes_ -= costOf((*it)->second);
    entries_.erase(*it);
    index_.erase(it);
  }
  entries_.emplace_front(key, html);
  index_.insert(key, entries_.begin());
  bytes_ += costOf(html);
  // The new entry sits in front and fits by itself, so eviction stops before reaching it.
  evictLocked();
}

void DisplayHtmlCache::invalidate(qint64 account, qint64 rowid) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.account == account && it->first.rowid == rowid) {
      bytes_ -= costOf(it->second);
      // The key lives in the list node, so the index entry goes before the node does.
      index_.remove(it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

qsizetype DisplayHtmlCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// The caller already holds mutex_, which is not recursive.
void DisplayHtmlCache::evictLocked() {
  while (bytes_ > maxBytes_ && !entries_.empty()) {
    bytes_ -= costOf(entries_.back().second);
    index_.remove(entries_.back().first);
    entries_.pop_back();
  }
}

}  // namespace skylark
