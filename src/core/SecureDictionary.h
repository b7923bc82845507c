// A dictionary that several queues share: every operation runs under the wrapper's own
// re-entrant lock, so a block running under it may call the wrapper again on the same thread.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/Description.h"
#include "core/Presence.h"

namespace skylark {

template <typename K, typename V>
class SecureDictionary {
 public:
  using Map = QMap<K, V>;

  SecureDictionary() = default;
  // A shallow copy of the given entries.
  explicit SecureDictionary(const Map& entries) : dict_(entries) {}
  // Takes the given map over without copying; the giver keeps no access to it.
  explicit SecureDictionary(Map&& entries) : dict_(std::move(entries)) {}
  SecureDictionary(const SecureDictionary&) = delete;
  SecureDictionary& operator=(const SecureDictionary&) = delete;

  static std::shared_ptr<SecureDictionary> dictionary() { return std::make_shared<SecureDictionary>(); }

  // So that a caller can group several operations: std::lock_guard guard(wrapper);
  void lock() const { mutex_.lock(); }
  void unlock() const { mutex_.unlock(); }
  bool try_lock() const { return mutex_.try_lock(); }

  std::optional<V> objectForKey(const K& key) const {
    if (quill::isAbsent(key)) return std::nullopt;
    Guard g(mutex_);
    const auto it = dict_.constFind(key);
    if (it == dict_.cend()) return std::nullopt;
    return it.value();
  }
  // The value, or `fallback` when the key holds none (handy for pointers and numbers).
  V valueForKey(const K& key, V fallback = V{}) const { return objectForKey(key).value_or(std::move(fallback)); }

  // Stores or replaces; an absent key or value leaves the dictionary unchanged.
  void setObject(V value, const K& key) {
    if (quill::isAbsent(value) || quill::isAbsent(key)) return;
    Guard g(mutex_);
    dict_.insert(key, std::move(value));
  }
  // Stores only under a free key; the old value stays otherwise. Always true, as callers expect.
  bool setSafeObject(V value, const K& key) {
    if (quill::isAbsent(value) || quill::isAbsent(key)) return true;
    Guard g(mutex_);
    if (!dict_.contains(key)) dict_.insert(key, std::move(value));
    return true;
  }
  // Replaces whatever the key held. Always true.
  bool setForceObject(V value, const K& key) {
    if (quill::isAbsent(value) || quill::isAbsent(key)) return true;
    Guard g(mutex_);
    dict_.remove(key);
    dict_.insert(key, std::move(value));
    return true;
  }
  // Adds every entry whose key is still free, in one locked section.
  bool addSafedictionary(const Map& entries) {
    Guard g(mutex_);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
      if (!dict_.contains(it.key()) && !quill::isAbsent(it.value())) dict_.insert(it.key(), it.value());
    }
    return true;
  }
  void removeObjectForKey(const K& key) {
    Guard g(mutex_);
    dict_.remove(key);
  }
  void removeAllObjects() {
    Guard g(mutex_);
    dict_.clear();
  }
  quint64 count() const {
    Guard g(mutex_);
    return quint64(dict_.size());
  }
  QList<K> allKeys() const {
    Guard g(mutex_);
    return dict_.keys();
  }
  QList<V> allValues() const {
    Guard g(mutex_);
    return dict_.values();
  }
  // The whole walk runs locked; the block may set `stop` to end it early.
  void enumerateKeysAndObjectsUsingBlock(const std::function<void(const K&, const V&, bool& stop)>& block) const {
    if (!block) return;
    Guard g(mutex_);
    bool stop = false;
    for (auto it = dict_.cbegin(); it != dict_.cend() && !stop; ++it) block(it.key(), it.value(), stop);
  }
  // A copy of the entries, taken under the lock. (The inner map itself is never handed out:
  // a caller that needs several steps in one locked section uses dataWithBlock.)
  Map content() const {
    Guard g(mutex_);
    return dict_;
  }
  void dataWithBlock(const std::function<void(Map&)>& block) {
    if (!block) return;
    Guard g(mutex_);
    block(dict_);
  }
  // Replaces the entries as a whole.
  void setDict(Map entries) {
    Guard g(mutex_);
    dict_ = std::move(entries);
  }
  // Entries under secret keys ("password", tokens…) are masked.
  QString description() const {
    const Map copy = content();
    if (copy.isEmpty()) return QStringLiteral("{\n}");
    QStringList lines;
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
      const QString key = quill::describeValue(it.key());
      const QString value = quill::isSecretKey(key) ? quill::kMaskedSecret : quill::describeValue(it.value());
      lines << QStringLiteral("    %1 = %2;").arg(key, value);
    }
    return QStringLiteral("{\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n}");
  }

 private:
  using Guard = std::lock_guard<std::recursive_mutex>;
  mutable std::recursive_mutex mutex_;
  Map dict_;
};

}  // namespace skylark
