// The thread map kept current by threading, intake and deletion.
#include "store/ThreadMembers.h"

#include <algorithm>
#include <optional>

namespace skylark {

namespace {
// Lists are newest first: the first position whose date is older than `date`.
QList<LightModelPtr>::iterator firstOlder(QList<LightModelPtr>& list, const QDateTime& date) {
  return std::partition_point(list.begin(), list.end(), [&](const LightModelPtr& m) { return !m || !(m->senderDate() < date); });
}
// The run of entries dated `date`, where the record is if it is in the list at all.
QList<LightModelPtr>::iterator sameDate(QList<LightModelPtr>& list, const QDateTime& date) {
  return std::partition_point(list.begin(), list.end(), [&](const LightModelPtr& m) { return !m || date < m->senderDate(); });
}
}  // namespace

void ThreadMembers::InsertByDate(QList<LightModelPtr>& list, const LightModelPtr& record) {
  if (!record) return;
  // Binary searches over the date order: joining a thread of 100,000 costs about what joining a
  // thread of 2 does, and only the few entries of the same date are compared for the record.
  const QDateTime date = record->senderDate();
  const auto end = firstOlder(list, date);
  for (auto it = sameDate(list, date); it != end; ++it) {
    if (*it == record) return;
  }
  list.insert(end, record);
}

namespace {
void removeByDate(QList<LightModelPtr>& list, const LightModelPtr& record) {
  const QDateTime date = record->senderDate();
  const auto end = firstOlder(list, date);
  for (auto it = sameDate(list, date); it != end; ++it) {
    if (*it == record) {
      list.erase(it);
      return;
    }
  }
}
}  // namespace

void ThreadMembers::Join(const LightModelPtr& record, qint64 threadid, bool complete) {
  if (!record || threadid <= 0) return;
  std::optional<qint64> other;  // the thread's lone member, when it is another record
  map_.dataWithBlock([&](auto& map) {
    changes_.fetch_add(1);
    auto it = map.find(threadid);
    if (it != map.end()) {
      InsertByDate(it.value(), record);
      return;
    }
    const std::optional<qint64> lone = map_.loneMember(threadid);
    if (!lone) {
      // A new id has no other member: a stored record is its lone member, kept without a list.
      if (complete && record->rowid() > 0) {
        map_.setLoneMember(threadid, record->rowid());
      } else if (complete) {
        map.insert(threadid, QList<LightModelPtr>{record});
      }
      return;
    }
    if (*lone != record->rowid()) other = lone;
  });
  if (!other) return;
  // The lone member and the newcomer make the thread's first list. The index is read outside
  // the map's lock (its queue may wait on that lock).
  const LightModelPtr first = index_.LightMessageForRowId(*other);
  map_.dataWithBlock([&](auto& map) {
    changes_.fetch_add(1);
    if (auto it = map.find(threadid); it != map.end()) {
      InsertByDate(it.value(), record);
      return;
    }
    if (map_.loneMember(threadid) != other || !first || first->threadid() != threadid) {
      // Changed meanwhile: the list is built from the index on its next use.
      map_.forgetLoneMember(threadid);
      return;
    }
    QList<LightModelPtr> list{first};
    InsertByDate(list, record);
    map_.setObject(std::move(list), threadid);
  });
}

void ThreadMembers::Leave(const LightModelPtr& record, qint64 threadid) {
  if (!record || threadid <= 0) return;
  map_.dataWithBlock([&](auto& map) {
    changes_.fetch_add(1);
    auto it = map.find(threadid);
    if (it != map.end()) {
      removeByDate(it.value(), record);
    } else if (map_.loneMember(threadid) == record->rowid()) {
      map_.forgetLoneMember(threadid);
    }
  });
}

void ThreadMembers::Move(const LightModelPtr& record, qint64 from, qint64 to, bool toIsNew) {
  if (!record) return;
  Leave(record, from);
  record->setThreadid(to);
  Join(record, to, toIsNew);
}

QList<LightModelPtr> ThreadMembers::Members(qint64 threadid) {
  if (threadid <= 0) return {};
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (auto list = map_.objectForKey(threadid)) return *list;
    if (const auto lone = map_.loneMember(threadid)) {
      const LightModelPtr record = index_.LightMessageForRowId(*lone);
      if (record && record->threadid() == threadid && map_.loneMember(threadid) == lone) return {record};
      map_.forgetLoneMember(threadid);  // no longer true: the index answers below
      continue;
    }
    // The index is read outside the map's lock (its queue may wait on that lock); a join or a
    // leave made meanwhile would be lost by storing the list read, so it is stored only when no
    // change came in between, and read again otherwise.
    const quint64 before = changes_.load();
    QList<LightModelPtr> found = index_.LightMessagesByThreadId(threadid);
    std::stable_sort(found.begin(), found.end(),
                     [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDate() > b->senderDate(); });
    if (afterIndexRead_) afterIndexRead_(threadid);
    bool stored = false;
    QList<LightModelPtr> current;
    map_.dataWithBlock([&](auto& map) {
      if (auto it = map.find(threadid); it != map.end()) {
        current = it.value();
        stored = true;
      } else if (changes_.load() == before) {
        if (found.size() == 1 && found.first()->rowid() > 0) {
          map_.setLoneMember(threadid, found.first()->rowid());
        } else {
          map.insert(threadid, found);
        }
        current = found;
        stored = true;
      }
    });
    if (stored) return current;
  }
  // Changes keep coming: answer from the index without keeping a list.
  QList<LightModelPtr> found = index_.LightMessagesByThreadId(threadid);
  std::stable_sort(found.begin(), found.end(),
                   [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDate() > b->senderDate(); });
  return found;
}

void ThreadMembers::Merge(const QList<qint64>& absorbed, qint64 winner) {
  QList<LightModelPtr> moved;
  for (qint64 id : absorbed) {
    if (id == winner) continue;
    for (const LightModelPtr& m : Members(id)) {
      if (m && m->threadid() == id) {
        m->setThreadid(winner);
        moved << m;
      }
    }
  }
  // A lone winner gains members: its member starts the merged list.
  const std::optional<qint64> lone = map_.loneMember(winner);
  const LightModelPtr loneRecord = lone ? index_.LightMessageForRowId(*lone) : nullptr;
  map_.dataWithBlock([&](auto& map) {
    changes_.fetch_add(1);
    for (qint64 id : absorbed) {
      if (id != winner) map_.removeObjectForKey(id);
    }
    auto it = map.find(winner);
    if (it == map.end()) {
      if (!lone || map_.loneMember(winner) != lone || !loneRecord || loneRecord->threadid() != winner) {
        // A winner without a list is built on its next use, with the moved records in it.
        map_.forgetLoneMember(winner);
        return;
      }
      QList<LightModelPtr> list{loneRecord};
      for (const LightModelPtr& m : moved) InsertByDate(list, m);
      map_.setObject(std::move(list), winner);
      return;
    }
    for (const LightModelPtr& m : moved) InsertByDate(it.value(), m);
  });
}

}  // namespace skylark
