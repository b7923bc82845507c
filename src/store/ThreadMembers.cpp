// The thread map kept current by threading, intake and deletion.
#include "store/ThreadMembers.h"

#include <algorithm>

namespace skylark {

void ThreadMembers::InsertByDate(QList<LightModelPtr>& list, const LightModelPtr& record) {
  if (!record || list.contains(record)) return;
  const QDateTime date = record->senderDate();
  const auto at = std::find_if(list.begin(), list.end(),
                               [&](const LightModelPtr& m) { return m && m->senderDate() < date; });
  list.insert(at, record);
}

void ThreadMembers::Join(const LightModelPtr& record, qint64 threadid, bool complete) {
  if (!record || threadid <= 0) return;
  map_.dataWithBlock([&](auto& map) {
    auto it = map.find(threadid);
    if (it == map.end()) {
      if (complete) map.insert(threadid, QList<LightModelPtr>{record});
      return;
    }
    InsertByDate(it.value(), record);
  });
}

void ThreadMembers::Leave(const LightModelPtr& record, qint64 threadid) {
  if (!record || threadid <= 0) return;
  map_.dataWithBlock([&](auto& map) {
    auto it = map.find(threadid);
    if (it != map.end()) it.value().removeAll(record);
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
  if (auto list = map_.objectForKey(threadid)) return *list;
  QList<LightModelPtr> found = index_.LightMessagesByThreadId(threadid);
  std::stable_sort(found.begin(), found.end(),
                   [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDate() > b->senderDate(); });
  map_.setSafeObject(found, threadid);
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
  map_.dataWithBlock([&](auto& map) {
    for (qint64 id : absorbed) {
      if (id != winner) map.remove(id);
    }
    auto it = map.find(winner);
    if (it == map.end()) return;
    for (const LightModelPtr& m : moved) InsertByDate(it.value(), m);
  });
  // A winner without a list is built on its next use, with the moved records in it.
}

}  // namespace skylark
