// Keeps the account's thread map (thread id -> records, newest first) up to date as messages
// arrive, move between threads and leave, so a thread list is rarely rebuilt from the whole index.
#pragma once

#include <QList>

#include <atomic>
#include <functional>

#include "model/LightModel.h"
#include "store/MessageIndex.h"

namespace skylark {

class ThreadMembers {
 public:
  ThreadMembers(ThreadDictionary& map, MessageIndex& index) : map_(map), index_(index) {}

  // Puts the record into the list of `threadid`, in date order. A thread with one member keeps
  // only that member's row id (ThreadDictionary): a record joining it makes the thread's list of
  // the two. When the map knows nothing of the id, the record becomes its lone member only when
  // `complete` says the id is new (no other member can exist); otherwise the list is left to be
  // built on its next use.
  void Join(const LightModelPtr& record, qint64 threadid, bool complete);
  // The joins of a batch, as one Join after another would leave the map, with each thread's
  // list changed once however many of the batch join it.
  struct Joining {
    LightModelPtr record;
    qint64 threadid = 0;
    bool complete = false;
  };
  void JoinAll(const QList<Joining>& joins);
  // Takes the record out of the list of `threadid`, or out of the thread it was alone in.
  void Leave(const LightModelPtr& record, qint64 threadid);
  // Moves a record from one thread to another and sets its threadid.
  void Move(const LightModelPtr& record, qint64 from, qint64 to, bool toIsNew);
  // The in-memory members of a thread: its list, its lone member, or (when the map knows neither)
  // the records of the index that carry the id; the list found so is kept.
  QList<LightModelPtr> Members(qint64 threadid);
  // Every in-memory member of the absorbed threads takes the winner's id; the winner's list
  // becomes the merged list in date order.
  void Merge(const QList<qint64>& absorbed, qint64 winner);

  // Runs right after Members has read the index (tests join a record there, as another thread
  // could).
  void setAfterIndexReadForTests(std::function<void(qint64 threadid)> hook) { afterIndexRead_ = std::move(hook); }

  // Newest first; ties keep their order.
  static void InsertByDate(QList<LightModelPtr>& list, const LightModelPtr& record);
  // The same for several records at once, in one pass over the list.
  static void InsertAllByDate(QList<LightModelPtr>& list, QList<LightModelPtr> records);

 private:
  ThreadDictionary& map_;
  MessageIndex& index_;
  std::atomic<quint64> changes_{0};
  std::function<void(qint64)> afterIndexRead_;  // bumped under the map's lock by every change of a list
};

}  // namespace skylark
