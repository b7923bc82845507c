// Folder membership of a message: the folder map's operations, the folder lists derived from it,
// the fast (label) folder list and the choice of a server folder.
#include <QStringDecoder>

#include <algorithm>

#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/RecordLocks.h"

namespace skylark {

namespace {

// Each change to a message's folders starts in the record's sorted entry map, which holds a folder
// row id, a uid and flags per folder. AddFolderReal and RemoveFolderReal then bring the label
// list, the account and the folder's own uid filing into line with it. The lookups go the other
// way, from row ids through the account to folder models, so without an account they give an empty
// list or null. The label list is an immutable shared list that is replaced whole and rebuilt on
// demand when it is absent or was dropped.
bool containsFolder(const QList<FolderPtr>& list, const FolderPtr& folder) {
  return std::any_of(list.cbegin(), list.cend(), [&](const FolderPtr& f) { return f && f->isEqualToFolderModel(folder); });
}

void sortByNameDescending(QList<FolderPtr>& list) {
  // The comparison goes by character code and runs backwards: "Work" comes before "Home", and
  // "alpha" before "Zeta" because lower-case letters have higher codes. It dereferences both
  // pointers, so the list must hold no null.
  std::stable_sort(list.begin(), list.end(), [](const FolderPtr& a, const FolderPtr& b) {
    return QString::compare(a->name(), b->name(), Qt::CaseSensitive) > 0;
  });
}

}  // namespace

FolderUidMap LightModel::FolderUids() const {
  FolderUidMap out;
  for (const FolderEntry& e : FolderEntriesSnapshot()) out.insert(e.folder, UidFlags::make(e.uid, e.flags));
  return out;
}

// The entries are kept sorted by folder, so the ids come out in ascending order; RandomFolder and
// RandomFolderExcept depend on that for a repeatable pick.
QList<qint64> LightModel::FolderUidsKeys() const {
  QList<qint64> out;
  const FolderEntries entries = FolderEntriesSnapshot();
  out.reserve(qsizetype(entries.size()));
  for (const FolderEntry& e : entries) out.append(e.folder);
  return out;
}

quint64 LightModel::FolderUidsCount() const {
  std::lock_guard lock(RecordLocks::of(this));
  return mapCount_;
}

UidFlagsPtr LightModel::UidFlagsFolderId(qint64 folderRowid) const {
  FolderEntry e;
  return FolderEntryFor(folderRowid, &e) ? UidFlags::make(e.uid, e.flags) : nullptr;
}

// Returns 0 when the message is not in the folder, and a negative number for a placeholder left by
// a copy or move, so only a result above 0 is usable as a real uid.
qint64 LightModel::UidForFolderId(qint64 folderRowid) const {
  FolderEntry e;
  return FolderEntryFor(folderRowid, &e) ? e.uid : 0;
}

// Returns false and leaves the stored uid and flags alone when the message is already in the
// folder; AddForcingFolder is the way to replace them. The record must be owned by a shared_ptr,
// since it hands itself to the account and the folder.
bool LightModel::AddFolderReal(const FolderPtr& folder, qint64 uid, qint64 flags) {
  if (!folder || !hasFolderMap()) return false;
  // The test and the insertion are one locked step, so two threads adding the same folder make
  // the follow-up changes once.
  if (!InsertFolderEntry({folder->rowid(), uid, flags})) return false;
  UpdateFolderCacheReal(folder);
  if (const AccountPtr account = acc()) account->UpdateMessageForFolderUid(shared_from_this());
  folder->AddMessagesWithUids({{uid, shared_from_this()}});
  return true;
}

void LightModel::RemoveFolderReal(const FolderPtr& folder) {
  if (!folder || !hasFolderMap()) return;
  FolderEntry removed;
  // Taking the entry decides which caller goes on, so two threads removing the same folder run the
  // steps below once. It also yields the uid under which the folder has the message filed.
  if (!TakeFolderEntry(folder->rowid(), &removed)) return;
  folder->RemoveMessagesWithUids({{removed.uid, shared_from_this()}});
  UpdateFolderCacheReal(folder);
  if (const AccountPtr account = acc()) account->UpdateMessageForFolderUid(shared_from_this());
}

bool LightModel::AddFolderInsert(const FolderPtr& folder, qint64 uid, qint64 flags) {
  if (!folder || !hasFolderMap()) return true;
  // This replaces the whole map: a message in folders 3 and 7 that is given folder 9 ends up in 9
  // alone. Neither the folder nor the account is notified here.
  SetFolderEntries({{folder->rowid(), uid, flags}});
  UpdateFolderCacheReal(folder);
  return true;
}

// Removing and adding again, rather than editing the entry, moves the message from its old uid to
// the new one in the folder's filing too. Flags are read first because the removal discards them;
// a message new to the folder starts as seen.
void LightModel::AddForcingFolder(const FolderPtr& folder, qint64 uid) {
  if (!folder) return;
  FolderEntry current;
  const qint64 flags = FolderEntryFor(folder->rowid(), &current) ? current.flags : qint64(kFlagSeen);
  RemoveFolderReal(folder);
  AddFolderReal(folder, uid, flags);
}

void LightModel::CopyToFolder(const FolderPtr& target) {
  if (!target) return;
  const bool ownUid = target->isLocalTag() || target->isFileSystemFolder();
  // With row id 42 the uid becomes 42 in a local tag or file system folder and -42 elsewhere. The
  // negative value is a placeholder that ChooseFolder refuses and DropPlaceholderEntries clears
  // out.
  AddForcingFolder(target, ownUid ? rowid() : -rowid());
}

void LightModel::MoveFolderFrom(const FolderPtr& source, const FolderPtr& target) {
  if (!source || !target) return;
  if (source->isNotImap() || target->isNotImap()) {
    SystemLog(kLogWordError, QStringLiteral("MoveFolderFrom isNotImap"));
  }
  FolderEntry entry;
  // Must be read before the source entry goes. The flags travel only in the last branch; for a
  // local target AddForcingFolder keeps the target's own flags or uses seen.
  const qint64 flags = FolderEntryFor(source->rowid(), &entry) ? entry.flags : 0;
  RemoveFolderReal(source);
  if (target->isLocalTag() || target->isFileSystemFolder()) {
    AddForcingFolder(target, rowid());
  } else {
    // If the message is already in the target, nothing is added and its existing uid there
    // survives.
    AddFolderReal(target, -rowid(), flags);
  }
}

void LightModel::RemoveAllFolders() {
  if (!hasFolderMap()) return;
  ClearFolderEntries();
  if (const AccountPtr account = acc()) account->UpdateMessageForFolderUid(shared_from_this());
}

// Ids for which the account returns no folder are left out, so the result can be shorter than
// FolderUidsCount.
QList<FolderPtr> LightModel::AllFolders() {
  QList<FolderPtr> out;
  const AccountPtr account = acc();
  if (!account) return out;
  for (qint64 key : FolderUidsKeys()) {
    if (FolderPtr f = account->isFolderPresentId(key)) out << f;
  }
  return out;
}

QList<FolderPtr> LightModel::Folders() {
  QList<FolderPtr> out = AllFolders();
  out.removeIf([](const FolderPtr& f) { return f->standardFolderid() > 50; });
  return out;
}

quint64 LightModel::FoldersCount() { return quint64(Folders().size()); }

// Gives the folder only if the message has a positive uid in it and the folder is enabled with a
// standard code of at most 50.
FolderPtr LightModel::ChooseFolder(qint64 folderRowid) {
  if (UidForFolderId(folderRowid) <= 0) return nullptr;
  const AccountPtr account = acc();
  if (!account) return nullptr;
  FolderPtr f = account->isFolderPresentId(folderRowid);
  if (!f || f->disabled() || f->standardFolderid() > 50) return nullptr;
  return f;
}

// Nothing here is random: All Mail is tried first, without regard to code, then the remaining
// folders in ascending row id.
FolderPtr LightModel::RandomFolderExcept(qint64 code) {
  const AccountPtr account = acc();
  if (!account) return nullptr;
  if (FolderPtr all = account->GetStandardFolder(kFolderAllMail)) {
    if (FolderPtr chosen = ChooseFolder(all->rowid())) return chosen;
  }
  for (qint64 key : FolderUidsKeys()) {
    FolderPtr chosen = ChooseFolder(key);
    if (chosen && chosen->standardFolderid() != code) return chosen;
  }
  return nullptr;
}

FolderPtr LightModel::RandomFolder() {
  const AccountPtr account = acc();
  if (!account) return nullptr;
  if (FolderPtr all = account->GetStandardFolder(kFolderAllMail)) {
    if (FolderPtr chosen = ChooseFolder(all->rowid())) return chosen;
  }
  for (qint64 key : FolderUidsKeys()) {
    if (FolderPtr chosen = ChooseFolder(key)) return chosen;
  }
  return nullptr;
}

bool LightModel::cachable(const FolderPtr& folder) {
  if (!folder) return false;
  const qint64 code = folder->standardFolderid();
  switch (code) {
    case kFolderStarred:
    case kFolderImportant:
    case kFolderDrafts:
    case kFolderSentMail:
    case kFolderAllMail:
    case kFolderTodo:
    case kFolderMemo:
    case kFolderDone:
    case kFolderMute:
      return false;
    default:
      // Codes 50 to 99 stay out of the label list, while 100 and above are let in, unlike in
      // Folders, which drops everything above 50.
      return !(code >= 50 && code <= 99);
  }
}

QList<FolderPtr> LightModel::cachableFolders(const QList<qint64>& keys) {
  QList<FolderPtr> out;
  const AccountPtr account = acc();
  if (!account) return out;
  for (qint64 key : keys) {
    FolderPtr f = account->isFolderPresentId(key);
    if (f && cachable(f) && !containsFolder(out, f)) out << f;
  }
  return out;
}

QList<FolderPtr> LightModel::UpdateFolderCachesRealSingle() { return cachableFolders(FolderUidsKeys()); }

void LightModel::UpdateFolderCachesReal() {
  QList<FolderPtr> list = cachableFolders(rowFolderIds());
  sortByNameDescending(list);
  // Readers still holding the previous list keep it unchanged, because a new list is published
  // instead of editing the old one.
  set_foldersCache(std::make_shared<const QList<FolderPtr>>(std::move(list)));
}

void LightModel::UpdateFolderCacheReal(const FolderPtr& folder) {
  // A folder that can't appear in the label list can't change it either, so the rebuild is
  // skipped.
  if (folder && cachable(folder)) UpdateFolderCachesReal();
}

void LightModel::updateFolderCacheDiffs(const QList<FolderPtr>& folderstoRemove, const QList<FolderPtr>& folderstoAdd) {
  // A list never built is built in full first, so it does not end up holding only the additions.
  if (!_foldersCache()) UpdateFolderCachesReal();
  const auto current = _foldersCache();
  QList<FolderPtr> list = current ? *current : QList<FolderPtr>();
  for (const FolderPtr& f : folderstoAdd) {
    if (f && cachable(f) && !containsFolder(list, f)) list << f;
  }
  // Removals run after additions, so a folder named in both lists ends up absent.
  for (const FolderPtr& f : folderstoRemove) {
    if (!f) continue;
    list.removeIf([&](const FolderPtr& g) { return g->isEqualToFolderModel(f); });
  }
  sortByNameDescending(list);
  set_foldersCache(std::make_shared<const QList<FolderPtr>>(std::move(list)));
}

QList<FolderPtr> LightModel::FoldersFastt() {
  if (!_foldersCache()) UpdateFolderCachesReal();
  // Read again because another thread may drop the list after the check above; the result is then
  // empty rather than a null dereference. A list that was built but is empty is not null and is
  // not rebuilt.
  const auto list = _foldersCache();
  return list ? *list : QList<FolderPtr>();
}

QList<FolderPtr> LightModel::FoldersFastStandard() {
  QList<FolderPtr> out;
  for (const FolderPtr& f : FoldersFastt()) {
    if (f->standardFolderid() == 0) out << f;
  }
  return out;
}

QList<FolderPtr> LightModel::FoldersFastWithoutSelected() {
  const QList<FolderPtr> list = FoldersFastt();
  auto services = FolderServices::shared();
  const FolderPtr selected = services ? services->GetRealSelectedFolderForAccount(acc()) : nullptr;
  if (!selected) return list;
  QList<FolderPtr> out;
  for (const FolderPtr& f : list) {
    if (!f->isEqualToFolderModel(selected)) out << f;
  }
  return out;
}

// No value and an empty list are different answers: codes 4, 6, 55 and 56 give no value, while
// having no folder selected counts as code 0 and gives an empty list.
std::optional<QList<FolderPtr>> LightModel::FoldersFastForTriangle() {
  auto app = ModelServices::get().application;
  const FolderPtr selected = app ? app->selectedFolderx() : nullptr;
  const qint64 code = selected ? selected->standardFolderid() : 0;
  switch (code) {
    case 1: case 2: case 5: case 7: case 8: case 11: case 12: case 13:
    case 51: case 52: case 53: case 54: case 57: case 101:
      return FoldersFastWithoutSelected();
    case 4: case 6: case 55: case 56:
      return std::nullopt;
    default:
      return selected ? QList<FolderPtr>{selected} : QList<FolderPtr>();
  }
}

std::optional<QByteArray> LightModel::popMessageRfcData() {
  const AccountPtr account = acc();
  return account ? account->GetRfcLm(*this) : std::nullopt;
}

std::optional<QString> LightModel::popMessageRfc() {
  const auto data = popMessageRfcData();
  if (!data) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  // decode() returns a lazy result that is converted when assigned to the QString, so hasError()
  // means something only after this line. Invalid UTF-8 then yields no value instead of text with
  // replacement characters.
  QString text = decoder.decode(*data);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace skylark
