// The thread of a message: the whole thread through the account's thread map, and the thread as
// shown in the selected folder, with its row's count and unread mark.
#include <algorithm>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/ThreadDictionary.h"

namespace skylark {

namespace {

// How the selected folder shows a thread: the folder's code, and whether it shows each message
// alone.
struct ThreadShown {
  FolderPtr selected;
  qint64 code = 0;
  bool alone = true;
};

ThreadShown threadShown(const LightModel& message, const AccountPtr& account) {
  auto app = ModelServices::get().application;
  ThreadShown out;
  out.selected = app ? app->selectedFolderx() : nullptr;
  out.code = out.selected ? out.selected->standardFolderid() : 0;
  auto folderServices = FolderServices::shared();
  const bool threads = !folderServices || folderServices->PrefUseThreads();
  const bool threadsInSentDraft = !folderServices || folderServices->PrefUseThreadsInSentDraft();
  out.alone = message.threadid() == 0 || !threads || out.code == kFolderSending ||
              ((out.code == kFolderSentMail || out.code == kFolderDrafts) && !threadsInSentDraft) || !account;
  return out;
}

ThreadTally::Keep keepFor(qint64 code) {
  switch (code) {
    case kFolderTrash: return ThreadTally::Keep::Trash;
    case kFolderSpam: return ThreadTally::Keep::Spam;
    case kFolderSearch: return ThreadTally::Keep::All;
    default: return ThreadTally::Keep::Plain;
  }
}

bool keeps(LightModel& m, qint64 code) {
  switch (code) {
    case kFolderTrash: return m.isTrash();
    case kFolderSpam: return m.isSpam();
    case kFolderSearch: return true;
    default: return !m.isSpam() && !m.isTrash();
  }
}

}  // namespace

QList<LightModelPtr> LightModel::ThreadForMessageModelLight() {
  const AccountPtr account = acc();
  const ThreadShown shown = threadShown(*this, account);
  if (shown.alone) return {shared_from_this()};
  // Through the account's thread map, whose change count keeps a join made while the list is read
  // from the index (a list stored without that check would lose it, and a lone-member entry
  // could shrink a thread of two to one).
  QList<LightModelPtr> thread = account->ThreadMembersOf(threadid());
  if (thread.isEmpty()) thread = {shared_from_this()};  // not in the index yet: the message alone
  QList<LightModelPtr> out;
  for (const LightModelPtr& m : thread) {
    if (m && keeps(*m, shown.code)) out << m;
  }
  return out;
}

QList<qint64> LightModel::rowFolderIds() {
  const AccountPtr account = acc();
  const ThreadShown shown = threadShown(*this, account);
  if (shown.alone) return FolderUidsKeys();
  const QList<LightModelPtr> thread = account->ThreadMembersOf(threadid());
  if (thread.isEmpty()) return FolderUidsKeys();  // not in the index yet: the message alone
  // Only the first member the view keeps heads the row: most often the first one looked at.
  const auto head = std::find_if(thread.cbegin(), thread.cend(), [&](const LightModelPtr& m) { return m && keeps(*m, shown.code); });
  if (head == thread.cend() || !(*head)->isEqualToModel(*this)) return FolderUidsKeys();
  const FolderPtr trash = account->TrashFolder(), spam = account->SpamFolder();
  if (auto folders = account->threadDict().talliedFolders(threadid(), trash ? trash->rowid() : 0, spam ? spam->rowid() : 0,
                                                          keepFor(shown.code)))
    return *std::move(folders);
  // No list in the map (it went meanwhile): the members read one by one.
  QList<qint64> out;
  for (const LightModelPtr& m : thread) {
    if (!m || !keeps(*m, shown.code)) continue;
    for (const qint64 f : m->FolderUidsKeys())
      if (!out.contains(f)) out << f;
  }
  return out;
}

LightModel::ThreadMarks LightModel::threadMarks() {
  const AccountPtr account = acc();
  const ThreadShown shown = threadShown(*this, account);
  if (shown.alone) return {1, isUnread()};
  // A row is drawn many times for each change of its thread: a listed thread answers from its
  // running sums, so a conversation of 50,000 costs a row what one of two does.
  const FolderPtr trash = account->TrashFolder(), spam = account->SpamFolder();
  ThreadTally::Reading reading;
  if (const FolderPtr read = flagFolder(shown.selected)) {
    reading.kind = read->isNotImap() ? ThreadTally::Reading::Virtual : ThreadTally::Reading::Folder;
    reading.folder = read->rowid();
  }
  const auto sums = [&] {
    return account->threadDict().tallied(threadid(), trash ? trash->rowid() : 0, spam ? spam->rowid() : 0,
                                         keepFor(shown.code), reading);
  };
  auto tallied = sums();
  QList<LightModelPtr> thread;
  if (!tallied) {
    // No list yet: reading the members makes one when the thread has more than one.
    thread = account->ThreadMembersOf(threadid());
    tallied = sums();
  }
  if (tallied) return {tallied->count, tallied->unread > 0};
  if (thread.isEmpty()) thread = {shared_from_this()};  // not in the index yet: the message alone
  ThreadMarks marks;
  for (const LightModelPtr& m : thread) {
    if (!m || !keeps(*m, shown.code)) continue;
    ++marks.count;
    if (m->isUnread()) marks.unread = true;
  }
  return marks;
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
