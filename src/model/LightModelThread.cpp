// The thread of a message: the whole thread through the account's thread map, and the thread as
// shown in the selected folder.
#include <algorithm>

#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {

QList<LightModelPtr> LightModel::ThreadForMessageModelLight() {
  auto app = ModelServices::get().application;
  const FolderPtr selected = app ? app->selectedFolderx() : nullptr;
  const qint64 code = selected ? selected->standardFolderid() : 0;
  auto folderServices = FolderServices::shared();
  const bool threads = !folderServices || folderServices->PrefUseThreads();
  const bool threadsInSentDraft = !folderServices || folderServices->PrefUseThreadsInSentDraft();
  const AccountPtr account = acc();
  if (threadid() == 0 || !threads || code == kFolderSending ||
      ((code == kFolderSentMail || code == kFolderDrafts) && !threadsInSentDraft) || !account) {
    return {shared_from_this()};
  }
  // Through the account's thread map, whose change count keeps a join made while the list is read
  // from the index (a list stored without that check would lose it, and a lone-member entry
  // could shrink a thread of two to one).
  QList<LightModelPtr> thread = account->ThreadMembersOf(threadid());
  if (thread.isEmpty()) thread = {shared_from_this()};  // not in the index yet: the message alone
  QList<LightModelPtr> out;
  for (const LightModelPtr& m : thread) {
    if (!m) continue;
    bool keep;
    switch (code) {
      case kFolderTrash: keep = m->isTrash(); break;
      case kFolderSpam: keep = m->isSpam(); break;
      case kFolderSearch: keep = true; break;
      default: keep = !m->isSpam() && !m->isTrash(); break;
    }
    if (keep) out << m;
  }
  return out;
}

QList<LightModelPtr> LightModel::ThreadForMessageModelHeavy() {
  const AccountPtr account = acc();
  if (threadid() == 0 || !account) return {shared_from_this()};
  QList<LightModelPtr> list = account->LightMessagesByThreadId(threadid());
  list.removeIf([](const LightModelPtr& m) { return !m; });
  std::stable_sort(list.begin(), list.end(),
                   [](const LightModelPtr& a, const LightModelPtr& b) { return a->senderDate() > b->senderDate(); });
  return list;
}

}  // namespace skylark
