// The account's thread cache: thread id -> the thread's records, newest first, as a list only for
// threads of two or more in-memory members; a thread known to have one member keeps that
// member's row id instead (a hash entry, not a map node and a list), so a lone message's thread
// is answered without a list and without a walk over the index.
#pragma once

#include <QHash>
#include <QList>

#include <memory>
#include <mutex>
#include <optional>

#include "core/SecureDictionary.h"

namespace skylark {

class LightModel;

class ThreadDictionary : public SecureDictionary<qint64, QList<std::shared_ptr<LightModel>>> {
 public:
  using Base = SecureDictionary<qint64, QList<std::shared_ptr<LightModel>>>;
  using Lone = QHash<qint64, qint64>;  // thread id -> row id of its one member

  // The row id of the thread's one member, when the thread is known to have no other.
  std::optional<qint64> loneMember(qint64 threadid) const {
    std::lock_guard guard(*this);
    const auto it = lone_.constFind(threadid);
    if (it == lone_.cend()) return std::nullopt;
    return it.value();
  }
  // Records that the thread's one member is `rowid` (a stored row, above 0); a list the thread
  // had is dropped.
  void setLoneMember(qint64 threadid, qint64 rowid) {
    if (threadid <= 0 || rowid <= 0) return;
    std::lock_guard guard(*this);
    Base::removeObjectForKey(threadid);
    lone_.insert(threadid, rowid);
  }
  void forgetLoneMember(qint64 threadid) {
    std::lock_guard guard(*this);
    lone_.remove(threadid);
  }
  quint64 loneCount() const {
    std::lock_guard guard(*this);
    return quint64(lone_.size());
  }

  // A list stored for a thread replaces what was known of its lone member.
  void setObject(QList<std::shared_ptr<LightModel>> value, const qint64& key) {
    std::lock_guard guard(*this);
    if (!value.isEmpty()) lone_.remove(key);
    Base::setObject(std::move(value), key);
  }
  void removeObjectForKey(const qint64& key) {
    std::lock_guard guard(*this);
    lone_.remove(key);
    Base::removeObjectForKey(key);
  }
  void removeAllObjects() {
    std::lock_guard guard(*this);
    lone_.clear();
    Base::removeAllObjects();
  }
  // Replaces the lists and the lone members as a whole.
  void setDict(Map lists, Lone lone = {}) {
    std::lock_guard guard(*this);
    lone_ = std::move(lone);
    Base::setDict(std::move(lists));
  }

 private:
  Lone lone_;  // under the dictionary's lock
};

}  // namespace skylark
