// Display HTML made once per message state: a bounded cache (least recently used first out, by
// the bytes it holds) that the conversation view fills off the main thread and reads on it.
// A key names the message, the state of its detail and the two switches that change the result.
#pragma once

#include <QHash>
#include <QString>

#include <list>
#include <mutex>
#include <optional>

namespace skylark {

struct DisplayHtmlKey {
  qint64 account = 0, rowid = 0;
  quint64 revision = 0;  // changes whenever the message's bodies or parts change
  bool expand = false, expandedQuotePref = false;
  bool operator==(const DisplayHtmlKey&) const = default;
};
size_t qHash(const DisplayHtmlKey& key, size_t seed = 0);

class DisplayHtmlCache {
 public:
  explicit DisplayHtmlCache(qsizetype maxBytes = 64 * 1024 * 1024) : maxBytes_(maxBytes) {}

  std::optional<QString> lookup(const DisplayHtmlKey& key);
  void insert(const DisplayHtmlKey& key, const QString& html);
  // Drops every entry of the message, whatever its state.
  void invalidate(qint64 account, qint64 rowid);
  qsizetype bytes() const;

 private:
  using Entries = std::list<std::pair<DisplayHtmlKey, QString>>;
  void evictLocked();
  mutable std::mutex mutex_;
  Entries entries_;  // most recently used first
  QHash<DisplayHtmlKey, Entries::iterator> index_;
  qsizetype bytes_ = 0;
  const qsizetype maxBytes_;
};

}  // namespace skylark
