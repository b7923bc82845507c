// The thread cache's running sums: made from a thread's list once, then kept with it.
#include "model/ThreadDictionary.h"

#include "model/LightModel.h"

namespace skylark {

ThreadTally* ThreadDictionary::tallyOf(Map& map, qint64 threadid, qint64 trashFolder, qint64 spamFolder) {
  const auto list = map.constFind(threadid);
  if (list == map.cend()) return nullptr;
  std::shared_ptr<ThreadTally>& tally = tallies_[threadid];
  if (!tally || !tally->madeFor(trashFolder, spamFolder) || tally->followed != list->size()) {
    tally = std::make_shared<ThreadTally>(trashFolder, spamFolder);
    for (const std::shared_ptr<LightModel>& member : *list) tally->put(member);
    tally->followed = list->size();
  }
  return tally.get();
}

std::optional<ThreadDictionary::Tallied> ThreadDictionary::tallied(qint64 threadid, qint64 trashFolder,
                                                                   qint64 spamFolder, ThreadTally::Keep keep,
                                                                   ThreadTally::Reading reading) {
  std::lock_guard guard(*this);
  std::optional<Tallied> out;
  dataWithBlock([&](Map& map) {
    if (const ThreadTally* tally = tallyOf(map, threadid, trashFolder, spamFolder))
      out = Tallied{tally->count(keep), tally->unread(keep, reading)};
  });
  return out;
}

std::optional<QList<qint64>> ThreadDictionary::talliedFolders(qint64 threadid, qint64 trashFolder, qint64 spamFolder,
                                                              ThreadTally::Keep keep) {
  std::lock_guard guard(*this);
  std::optional<QList<qint64>> out;
  dataWithBlock([&](Map& map) {
    if (const ThreadTally* tally = tallyOf(map, threadid, trashFolder, spamFolder)) out = tally->folders(keep);
  });
  return out;
}

void ThreadDictionary::tallyJoined(qint64 threadid, const QList<std::shared_ptr<LightModel>>& list,
                                   const QList<std::shared_ptr<LightModel>>& joined) {
  std::lock_guard guard(*this);
  const auto it = tallies_.constFind(threadid);
  if (it == tallies_.cend()) return;
  for (const std::shared_ptr<LightModel>& member : joined) it.value()->put(member);
  it.value()->followed = list.size();
}

void ThreadDictionary::tallyLeft(qint64 threadid, const QList<std::shared_ptr<LightModel>>& list,
                                 const LightModel* left) {
  std::lock_guard guard(*this);
  const auto it = tallies_.constFind(threadid);
  if (it == tallies_.cend()) return;
  it.value()->take(left);
  it.value()->followed = list.size();
}

void ThreadDictionary::memberChanged(qint64 threadid, const LightModel* member) {
  std::lock_guard guard(*this);
  const auto it = tallies_.constFind(threadid);
  if (it != tallies_.cend()) it.value()->recount(member);
}

}  // namespace skylark
