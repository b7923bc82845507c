// The thread map kept current by threading, intake and deletion.
#include "store/ThreadMembers.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>

#include <QHash>

namespace skylark {

namespace {
// A record's place in the date order, as QDateTime orders them (no date before every date); a
// missing record sorts first, as the lists have always kept one.
qint64 dateKey(const LightModelPtr& m) { return m ? m->senderDateMSecs() : std::numeric_limits<qint64>::max(); }
// Lists are newest first: the first position whose date is older than `date`.
QList<LightModelPtr>::iterator firstOlder(QList<LightModelPtr>& list, qint64 date) {
  return std::partition_point(list.begin(), list.end(), [&](const LightModelPtr& m) { return dateKey(m) >= date; });
}
// The run of entries dated `date`, where the record is if it is in the list at all.
QList<LightModelPtr>::iterator sameDate(QList<LightModelPtr>& list, qint64 date) {
  return std::partition_point(list.begin(), list.end(), [&](const LightModelPtr& m) { return dateKey(m) > date; });
}
}  // namespace

void ThreadMembers::InsertByDate(QList<LightModelPtr>& list, const LightModelPtr& record) {
  if (!record) return;
  // Binary searches over the date order: joining a thread of 100,000 costs about what joining a
  // thread of 2 does, and only the few entries of the same date are compared for the record.
  const qint64 date = dateKey(record);
  const auto end = firstOlder(list, date);
  for (auto it = sameDate(list, date); it != end; ++it) {
    if (*it == record) return;
  }
  list.insert(end, record);
}

void ThreadMembers::InsertAllByDate(QList<LightModelPtr>& list, QList<LightModelPtr> records) {
  records.removeAll(nullptr);
  if (records.size() < 4) {
    for (const LightModelPtr& r : std::as_const(records)) InsertByDate(list, r);
    return;
  }
  // One merge instead of an insertion each: a list of many members gains a batch without being
  // moved once per record. Ties keep their order, old entries before the newcomers, as one
  // insertion after another would leave them. The old entries are found by binary searches per
  // date of the batch and moved in runs: their records are not read one by one.
  std::stable_sort(records.begin(), records.end(), [](const LightModelPtr& a, const LightModelPtr& b) {
    return a->senderDateMSecs() > b->senderDateMSecs();
  });
  QList<LightModelPtr> out;
  out.reserve(list.size() + records.size());
  auto from = list.begin();
  for (qsizetype k = 0; k < records.size();) {
    const qint64 date = records[k]->senderDateMSecs();
    const auto older = std::partition_point(from, list.end(), [&](const LightModelPtr& m) { return dateKey(m) >= date; });
    const auto same = std::partition_point(from, older, [&](const LightModelPtr& m) { return dateKey(m) > date; });
    const qsizetype runStart = out.size() + (same - from);
    for (; from != older; ++from) out.append(std::move(*from));
    // The entries of this date, old ones and the batch's so far: the record may be among them.
    // A long run of one date (a bot's mail, an import) is looked through by a set of its entries.
    constexpr qsizetype kScanRun = 16;
    QSet<const LightModel*> inRun;
    for (; k < records.size() && records[k]->senderDateMSecs() == date; ++k) {
      const LightModelPtr& r = records[k];
      bool present;
      if (inRun.isEmpty() && out.size() - runStart < kScanRun) {
        present = std::find(out.cbegin() + runStart, out.cend(), r) != out.cend();
      } else {
        if (inRun.isEmpty()) {
          for (auto it = out.cbegin() + runStart; it != out.cend(); ++it) inRun.insert(it->get());
        }
        present = inRun.contains(r.get());
      }
      if (present) continue;
      out.append(r);
      if (!inRun.isEmpty()) inRun.insert(r.get());
    }
  }
  for (; from != list.end(); ++from) out.append(std::move(*from));
  list = std::move(out);
}

namespace {
void removeByDate(QList<LightModelPtr>& list, const LightModelPtr& record) {
  const qint64 date = dateKey(record);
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
      map_.tallyJoined(threadid, it.value(), {record});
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
      map_.tallyJoined(threadid, it.value(), {record});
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

void ThreadMembers::JoinAll(const QList<Joining>& joins) {
  // Grouped by thread, each group in its order: a thread's first joins make its list as Join
  // does; the rest enter that list in one merge.
  QList<qint64> order;
  QHash<qint64, QList<qsizetype>> groups;
  for (qsizetype i = 0; i < joins.size(); ++i) {
    const Joining& j = joins[i];
    if (!j.record || j.threadid <= 0) continue;
    auto it = groups.find(j.threadid);
    if (it == groups.end()) {
      order << j.threadid;
      it = groups.insert(j.threadid, {});
    }
    it->append(i);
  }
  for (qint64 threadid : std::as_const(order)) {
    const QList<qsizetype>& group = groups[threadid];
    qsizetype next = 0;
    // Until the thread has a list (a lone member and its first companion make one).
    while (next < group.size() && !map_.objectForKey(threadid)) {
      const Joining& j = joins[group[next++]];
      Join(j.record, j.threadid, j.complete);
    }
    if (next == group.size()) continue;
    QList<LightModelPtr> rest;
    rest.reserve(group.size() - next);
    for (qsizetype k = next; k < group.size(); ++k) rest << joins[group[k]].record;
    bool merged = false;
    map_.dataWithBlock([&](auto& map) {
      auto it = map.find(threadid);
      if (it == map.end()) return;
      changes_.fetch_add(1);
      InsertAllByDate(it.value(), rest);
      map_.tallyJoined(threadid, it.value(), rest);
      merged = true;
    });
    if (merged) continue;
    // The list went meanwhile (a merge of threads): one join after another, as they came.
    for (qsizetype k = next; k < group.size(); ++k) {
      const Joining& j = joins[group[k]];
      Join(j.record, j.threadid, j.complete);
    }
  }
}

void ThreadMembers::Leave(const LightModelPtr& record, qint64 threadid) {
  if (!record || threadid <= 0) return;
  map_.dataWithBlock([&](auto& map) {
    changes_.fetch_add(1);
    auto it = map.find(threadid);
    if (it != map.end()) {
      removeByDate(it.value(), record);
      map_.tallyLeft(threadid, it.value(), record.get());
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
  // A row drawn on the main thread never waits for the index's queue: it gets the list the map
  // holds, or nothing (the row stands for its message alone) and the note that the list is to be
  // read elsewhere. A lone member is the row's own message, which the caller already holds.
  if (LightModel::DetailsFromMemory::inForce()) {
    if (auto list = map_.objectForKey(threadid)) return *list;
    if (!map_.loneMember(threadid)) LightModel::DetailsFromMemory::noteMissed();
    return {};
  }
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
          map_.dropTally(threadid);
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
      InsertAllByDate(list, moved);
      map_.setObject(std::move(list), winner);
      return;
    }
    InsertAllByDate(it.value(), moved);
    map_.tallyJoined(winner, it.value(), moved);
  });
}

}  // namespace skylark
