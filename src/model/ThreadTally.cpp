// The running sums of a conversation's members, per view and per folder read.
#include "model/ThreadTally.h"

#include "model/LightModel.h"

namespace skylark {

namespace {
// The classes a view keeps: plain, in trash, in spam, in both.
bool keeps(ThreadTally::Keep keep, int cls) {
  switch (keep) {
    case ThreadTally::Keep::Plain: return cls == 0;
    case ThreadTally::Keep::Trash: return cls & 1;
    case ThreadTally::Keep::Spam: return cls & 2;
    case ThreadTally::Keep::All: return true;
  }
  return false;
}
}  // namespace

ThreadTally::Share ThreadTally::shareOf(const std::shared_ptr<LightModel>& member) const {
  Share share;
  share.member = member;
  share.local = member->isLocal();
  bool allSeen = true;
  member->forEachFolderEntry([&](const FolderEntry& e) {
    const bool unseen = !(e.flags & kFlagSeen);
    if (unseen) allSeen = false;
    // As `isTrash` and `isSpam` read a member: an entry there with a uid.
    if (e.uid != 0 && trash_ > 0 && e.folder == trash_) share.cls |= kInTrash;
    if (e.uid != 0 && spam_ > 0 && e.folder == spam_) share.cls |= kInSpam;
    share.folders.append({e.folder, unseen});
  });
  share.anyUnseen = !allSeen;
  return share;
}

void ThreadTally::add(const Share& share, int sign) {
  members_[share.cls] += sign;
  // A local record never reads as unread.
  const bool counts = !share.local;
  if (counts && share.anyUnseen) anyUnseen_[share.cls] += sign;
  for (const auto& [folder, unseen] : share.folders) {
    InFolder& in = folders_[folder];
    in.members += sign;
    in.kept[share.cls] += sign;
    if (counts && share.anyUnseen) in.anyUnseen[share.cls] += sign;
    if (counts && unseen) in.unseen[share.cls] += sign;
    if (in.members == 0) folders_.remove(folder);
  }
}

void ThreadTally::put(const std::shared_ptr<LightModel>& member) {
  if (!member) return;
  member->markTallied();  // before its entries are read: a change made from here on is told
  auto it = shares_.find(member.get());
  if (it != shares_.end()) {
    add(it.value(), -1);
    it.value() = shareOf(member);
    add(it.value(), +1);
    return;
  }
  Share share = shareOf(member);
  add(share, +1);
  shares_.insert(member.get(), std::move(share));
}

bool ThreadTally::recount(const LightModel* member) {
  auto it = shares_.find(member);
  if (it == shares_.end()) return false;
  add(it.value(), -1);
  it.value() = shareOf(it.value().member);
  add(it.value(), +1);
  return true;
}

void ThreadTally::take(const LightModel* member) {
  auto it = shares_.find(member);
  if (it == shares_.end()) return;
  add(it.value(), -1);
  shares_.erase(it);
}

qint64 ThreadTally::count(Keep keep) const {
  qint64 n = 0;
  for (int cls = 0; cls < 4; ++cls)
    if (keeps(keep, cls)) n += members_[cls];
  return n;
}

qint64 ThreadTally::unread(Keep keep, Reading reading) const {
  if (reading.kind == Reading::None) return 0;
  const InFolder* in = nullptr;
  if (reading.kind == Reading::Folder) {
    const auto it = folders_.constFind(reading.folder);
    if (it != folders_.cend()) in = &it.value();
  }
  qint64 n = 0;
  for (int cls = 0; cls < 4; ++cls) {
    if (!keeps(keep, cls)) continue;
    // A member with an entry in the folder read is read by that entry, any other by its map.
    n += anyUnseen_[cls];
    if (in) n += in->unseen[cls] - in->anyUnseen[cls];
  }
  return n;
}

QList<qint64> ThreadTally::folders(Keep keep) const {
  QList<qint64> out;
  for (auto it = folders_.cbegin(); it != folders_.cend(); ++it) {
    for (int cls = 0; cls < 4; ++cls) {
      if (keeps(keep, cls) && it.value().kept[cls] > 0) {
        out << it.key();
        break;
      }
    }
  }
  return out;
}

}  // namespace skylark
