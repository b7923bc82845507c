// Message flags per folder, the virtual flags, and the kind and sending-state tests.
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/RecordLocks.h"
#include "model/AddressModel.h"

namespace skylark {

namespace {

// Null when no application service is registered; flagsforFolder() accepts that.
FolderPtr selectedFolder() {
  auto app = ModelServices::get().application;
  return app ? app->selectedFolderx() : nullptr;
}

}  // namespace

// A folder of the All Accounts view stands for the message's own account's folder of that code.
static FolderPtr ownFolder(const LightModel& lm, const FolderPtr& folder) {
  if (!folder) return nullptr;
  const auto folderAccount = folder->acc();
  // Example: the All Accounts folder with a given standard code becomes the folder of that code in
  // the message's own account. Without an account the result is null, so callers must check it.
  if (folderAccount && folderAccount->isAll()) {
    const AccountPtr account = lm.acc();
    return account ? account->GetStandardFolder(folder->standardFolderid()) : nullptr;
  }
  return folder;
}

FolderPtr LightModel::flagFolder(const FolderPtr& given) const { return ownFolder(*this, given); }

// Without a folder the answer is kFlagSeen alone, so the message shows as neither unread nor
// deleted nor flagged. Non-IMAP folders, and folders the message has no entry for, get the flags
// combined from its entries.
qint64 LightModel::flagsforFolder(const FolderPtr& given) {
  const FolderPtr folder = ownFolder(*this, given);
  if (!folder) return kFlagSeen;
  if (folder->isNotImap()) return VirtualFlag();
  if (FolderEntry entry; FolderEntryFor(folder->rowid(), &entry)) return entry.flags;
  return VirtualFlag();
}

// Seen needs every entry to be seen, flagged needs just one. Entries {Seen} and {Seen, Flagged}
// give both flags; {Flagged} and {Seen} give Flagged only; no entries at all give Seen. Other
// flags, such as deleted or answered, are never reported this way.
qint64 LightModel::VirtualFlag() const {
  bool allSeen = true, anyFlagged = false;
  // Held over the whole loop, because the entry pointer and mapCount_ must describe the same
  // array.
  std::lock_guard lock(RecordLocks::of(this));
  for (const FolderEntry* e = entriesLocked(), *end = e + mapCount_; e != end; ++e) {
    const qint64 f = e->flags;
    if (!(f & kFlagSeen)) allSeen = false;
    if (f & kFlagFlagged) anyFlagged = true;
  }
  return (allSeen ? qint64(kFlagSeen) : 0) | (anyFlagged ? qint64(kFlagFlagged) : 0);
}

QList<qint64> LightModel::allFlags() const {
  QList<qint64> out;
  for (const FolderEntry& entry : FolderEntriesSnapshot()) out << entry.flags;
  return out;
}

// Replaces the flags of every entry outright, so a caller that wants to change one bit must pass
// the others along.
void LightModel::setflags(qint64 flags) {
  {
    std::lock_guard lock(RecordLocks::of(this));
    for (FolderEntry* e = entriesLocked(), *end = e + mapCount_; e != end; ++e) e->flags = flags;
  }
  // Called after the block above has released the record's lock, so it does not run with that lock
  // held.
  tallyChanged();
}

// Changes one folder's entry only, after an All Accounts folder is mapped to the message's own; an
// unresolved folder is ignored.
void LightModel::setflags(qint64 flags, const FolderPtr& forSingleFolder) {
  const FolderPtr folder = ownFolder(*this, forSingleFolder);
  if (!folder) return;
  SetFolderFlags(folder->rowid(), flags);
}

bool LightModel::isUnread(const FolderPtr& folder) {
  if (isLocal()) return false;
  return !(flagsforFolder(folder) & kFlagSeen);
}

bool LightModel::isUnread() { return isUnread(selectedFolder()); }

bool LightModel::isDeleted(const FolderPtr& folder) { return flagsforFolder(folder) & kFlagDeleted; }

bool LightModel::isDeleted() { return isDeleted(selectedFolder()); }

// Thread id 0 means there is no thread to ask, so the message's own state in the selected folder
// decides.
bool LightModel::isUnreadThread() {
  if (isLocal()) return false;
  if (threadid() == 0) return isUnread();
  return threadMarks().unread;
}

// Either source is enough: a reply known by its rowid, or the answered flag in the selected
// folder.
bool LightModel::isReplied() {
  if (isLocal()) return false;
  if (repliedByRowid() > 0) return true;
  return flagsforFolder(selectedFolder()) & kFlagAnswered;
}

bool LightModel::isForwarded() {
  if (isLocal()) return false;
  if (forwarded() > 0) return true;
  return flagsforFolder(selectedFolder()) & kFlagForwarded;
}

// Membership of the account's starred folder counts before the flag does. The uid must be at least
// 1, so a negative one does not make the message starred by itself.
bool LightModel::isFolderStarred(const FolderPtr& folder) {
  if (const AccountPtr account = acc()) {
    if (const FolderPtr starred = account->StarredFolder(); starred && UidForFolderId(starred->rowid()) >= 1) return true;
  }
  return flagsforFolder(folder) & kFlagFlagged;
}

bool LightModel::isFolderStarred() { return isFolderStarred(selectedFolder()); }

// ---- Kind tests ----

bool LightModel::isThreaded() { return threadCount() > 1; }

// The sign of the uid separates the tests here. With uid -5 in a folder, ExistForType() is true,
// isFolderSpecialType() false and isFakeType() true; with uid 0 all three are false.
bool LightModel::isFolderSpecialType(qint64 code) {
  const AccountPtr account = acc();
  const FolderPtr folder = account ? account->GetStandardFolder(code) : nullptr;
  return folder && UidForFolderId(folder->rowid()) > 0;
}

bool LightModel::ExistForType(qint64 code) {
  const AccountPtr account = acc();
  const FolderPtr folder = account ? account->GetStandardFolder(code) : nullptr;
  return folder && UidForFolderId(folder->rowid()) != 0;
}

bool LightModel::isTrash() {
  const AccountPtr account = acc();
  const FolderPtr folder = account ? account->TrashFolder() : nullptr;
  return folder && UidForFolderId(folder->rowid()) != 0;
}

bool LightModel::isSpam() {
  const AccountPtr account = acc();
  const FolderPtr folder = account ? account->SpamFolder() : nullptr;
  return folder && UidForFolderId(folder->rowid()) != 0;
}

// The folder must not be null. Both accounts must exist as well: two missing ones would compare
// equal as 0 == 0, which the last two conditions rule out.
static bool sameAccount(const LightModel& lm, const FolderPtr& folder) {
  const AccountPtr mine = lm.acc();
  const auto theirs = folder->acc();
  return (mine ? mine->rowid() : 0) == (theirs ? theirs->rowid() : 0) && mine && theirs;
}

// A standard folder is matched by its code within the message's own account, so another account's
// folder of that code also passes. Any other folder must belong to the same account.
bool LightModel::ExistForFolder(const FolderPtr& folder) {
  if (!folder) return false;
  if (folder->standardFolderid() != 0) return ExistForType(folder->standardFolderid());
  return sameAccount(*this, folder) && UidForFolderId(folder->rowid()) != 0;
}

// Stricter than ExistForFolder(): the uid must be positive and the account must match for standard
// folders too.
bool LightModel::isRealForFolder(const FolderPtr& folder) {
  return folder && sameAccount(*this, folder) && UidForFolderId(folder->rowid()) > 0;
}

bool LightModel::isFakeFolder(const FolderPtr& folder) { return folder && UidForFolderId(folder->rowid()) < 0; }

bool LightModel::isFakeType(qint64 code) {
  const AccountPtr account = acc();
  const FolderPtr folder = account ? account->GetStandardFolder(code) : nullptr;
  return folder && isFakeFolder(folder);
}

bool LightModel::isFake() {
  auto services = FolderServices::shared();
  const FolderPtr folder = services ? services->GetRealSelectedFolderForAccount(acc()) : nullptr;
  return folder && isFakeFolder(folder);
}

bool LightModel::isGmail() { const AccountPtr a = acc(); return a && a->isGmail(); }
bool LightModel::isImap() { const AccountPtr a = acc(); return a && a->isImap(); }
bool LightModel::isPop() { const AccountPtr a = acc(); return a && a->isPop(); }
// The All Accounts account is ruled out before isExchange() is asked.
bool LightModel::isExchange() { const AccountPtr a = acc(); return a && !a->isAll() && a->isExchange(); }
bool LightModel::isLocalAccount() { const AccountPtr a = acc(); return a && a->isLocalAccount(); }

bool LightModel::senderIsMyAccount() {
  const AccountPtr account = acc();
  return account && GetMail() == account->mail();
}

// ---- Sending states: read once from a detail that is already attached ----

namespace {
// nullopt keeps "no detail" apart from status 0. Without it a record with no detail would pass the
// *s <= 5 test of isLocalDraft(). The status is loaded once, so a range test compares a single
// value even while a transfer changes it.
std::optional<qint64> statusOf(const DetailPtr& detail) {
  if (!detail) return std::nullopt;
  return detail->sendingStatus.load();
}
}  // namespace

bool LightModel::isLocalDraft() const { const auto s = statusOf(_realExt()); return s && *s <= 5; }
// 19: the server may have it; it stays in the Sending folder until the user says what it was.
bool LightModel::isSending() const { const auto s = statusOf(_realExt()); return s && ((*s >= 7 && *s <= 16) || *s == 19); }
bool LightModel::queuedForSending() const { const auto s = statusOf(_realExt()); return s && *s == 10; }
bool LightModel::waitingForSending() const { const auto s = statusOf(_realExt()); return s && *s == 11; }
bool LightModel::isActivelySending() const { const auto s = statusOf(_realExt()); return s && (*s == 12 || *s == 13); }
// Covers queued (10), waiting (11) and the two active states (12 and 13).
bool LightModel::isActivelySendingQueue() const { const auto s = statusOf(_realExt()); return s && *s >= 10 && *s <= 13; }
// Status 19 alone is not enough; the recorded failure class must be 4 as well.
bool LightModel::isOutcomeUnknown() const {
  const DetailPtr d = _realExt();
  return d && d->sendingStatus.load() == 19 && d->sendFailure.load() == 4;
}
bool LightModel::isFailed() const { const auto s = statusOf(_realExt()); return s && *s == 14; }
bool LightModel::isCanceled() const { const auto s = statusOf(_realExt()); return s && *s == 15; }
bool LightModel::offline() const { const auto s = statusOf(_realExt()); return s && *s == 16; }
// Overlaps with other tests: 14 and 15 also satisfy isSending(), whose range is 7 to 16, while 17
// does not.
bool LightModel::endToSent() const { const auto s = statusOf(_realExt()); return s && (*s == 14 || *s == 15 || *s == 17); }

// Status 17 counts only while appendedPostSend is still 0.
bool LightModel::isLocalSent() const {
  const DetailPtr detail = _realExt();
  return detail && detail->sendingStatus.load() == 17 && detail->appendedPostSend.load() == 0;
}

quint64 LightModel::sendingProgress() const {
  const DetailPtr detail = _realExt();
  return detail ? quint64(detail->sendProgress.load()) : 0;
}

}  // namespace skylark
