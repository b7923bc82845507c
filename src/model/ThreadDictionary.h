// The account's thread cache: thread id -> the thread's records, newest first, as a list only for
// threads of two or more in-memory members; a thread known to have one member keeps that
// member's row id instead (a hash entry, not a map node and a list), so a lone message's thread
// is answered without a list and without a walk over the index. A listed thread may also keep
// its row's running sums (ThreadTally), which follow its list.
#pragma once

#include <QHash>
#include <QList>

#include <memory>
#include <mutex>
#include <optional>

#include "core/SecureDictionary.h"
#include "model/ThreadTally.h"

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
    tallies_.remove(threadid);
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
    tallies_.remove(key);
    Base::setObject(std::move(value), key);
  }
  void removeObjectForKey(const qint64& key) {
    std::lock_guard guard(*this);
    lone_.remove(key);
    tallies_.remove(key);
    Base::removeObjectForKey(key);
  }
  void removeAllObjects() {
    std::lock_guard guard(*this);
    lone_.clear();
    tallies_.clear();
    Base::removeAllObjects();
  }
  // Replaces the lists and the lone members as a whole.
  void setDict(Map lists, Lone lone = {}) {
    std::lock_guard guard(*this);
    lone_ = std::move(lone);
    tallies_.clear();
    Base::setDict(std::move(lists));
  }

  // ---- The rows' sums of listed threads ----
  // The count and the unread count of the thread's list as a view keeps and reads it, made from
  // the list when the thread has none yet (or none for these trash and spam folders, or one that
  // lost track of the list); nothing when the thread has no list.
  struct Tallied {
    qint64 count = 0;
    qint64 unread = 0;
  };
  std::optional<Tallied> tallied(qint64 threadid, qint64 trashFolder, qint64 spamFolder, ThreadTally::Keep keep,
                                 ThreadTally::Reading reading);
  // The folders of the members of the thread's list a view keeps, from the same sums.
  std::optional<QList<qint64>> talliedFolders(qint64 threadid, qint64 trashFolder, qint64 spamFolder,
                                              ThreadTally::Keep keep);
  // The sums follow a change of the thread's list made under this dictionary's lock: records
  // that joined it, or one that left it. A thread without sums is left without.
  void tallyJoined(qint64 threadid, const QList<std::shared_ptr<LightModel>>& list,
                   const QList<std::shared_ptr<LightModel>>& joined);
  void tallyLeft(qint64 threadid, const QList<std::shared_ptr<LightModel>>& list, const LightModel* left);
  // A list replaced by other means: its sums are made again on their next use.
  void dropTally(qint64 threadid) {
    std::lock_guard guard(*this);
    tallies_.remove(threadid);
  }
  // A member's entries or local mark changed: it is counted again in its thread's sums.
  void memberChanged(qint64 threadid, const LightModel* member);

 private:
  // The thread's sums, made when missing or out of step with its list; null when it has no list.
  // Under the dictionary's lock, inside its data block.
  ThreadTally* tallyOf(Map& map, qint64 threadid, qint64 trashFolder, qint64 spamFolder);

  Lone lone_;  // under the dictionary's lock
  QHash<qint64, std::shared_ptr<ThreadTally>> tallies_;  // under the dictionary's lock
};

}  // namespace skylark
