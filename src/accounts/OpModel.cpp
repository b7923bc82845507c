// Recorded operations: per-folder sets and their progress, words, colours, tests, actions and the
// stored form.
#include "accounts/OpModel.h"

#include <QDateTime>

#include <algorithm>

#include "accounts/AccountModel.h"
#include "accounts/AccountDirectory.h"
#include "core/LogSink.h"
#include "model/FolderMiniModel.h"
#include "model/UidFlags.h"

namespace skylark {

namespace {

// Guards the slot below. It is held just long enough to copy or replace the resolver, not while
// the resolver runs.
std::mutex resolverMutex;
// The static sits inside the function, so it is built on first use, whatever the order of static
// initialisation elsewhere. The reference is to shared state: hold resolverMutex while using it.
OpModel::AccountResolver& resolverSlot() {
  static OpModel::AccountResolver resolver;
  return resolver;
}

// The account of a stored reference, once it has loaded its messages; null before.
AccountModelPtr loadedAccount(qint64 accId) {
  OpModel::AccountResolver resolver;
  {
    // The resolver is copied out and called after the lock is released, so a resolver that calls
    // setAccountResolver itself does not deadlock.
    std::lock_guard l(resolverMutex);
    resolver = resolverSlot();
  }
  // An installed resolver replaces the registry altogether: its null is the final answer, with no
  // fallback, and the loaded() test below is not applied to its result.
  if (resolver) return resolver(accId);
  const auto registry = AccountDirectory::shared();
  const AccountModelPtr account = registry ? registry->GetModelForIdAllWithDisabled(accId) : nullptr;
  return account && account->loaded() ? account : nullptr;
}

// Null here has three causes: the account has not loaded, the folder is gone, or it is disabled.
// Callers therefore ask loadedAccount first, to tell "not yet" from "no longer there".
FolderPtr resolveFolder(qint64 rowid, qint64 accId) {
  const AccountModelPtr account = loadedAccount(accId);
  const FolderPtr folder = account ? account->isFolderPresentId(rowid) : nullptr;
  return folder && !folder->disabled() ? folder : nullptr;
}

}  // namespace

// ---- OpFoldersMessages ----

OpFoldersMessages::OpFoldersMessages(FolderPtr folder, QList<LightModelPtr> messages, QList<qint64> uids)
    : folder_(std::move(folder)), messages_(std::move(messages)), uids_(std::move(uids)) {
  // The row ids are kept beside the live folder because storing and isEqualTo work from them
  // alone. Without a folder both stay 0.
  if (folder_) {
    folderRowid_ = folder_->rowid();
    if (const auto account = folder_->acc()) accId_ = account->rowid();
  }
}

OpFoldersMessagesPtr OpFoldersMessages::restored(qint64 folderRowid, qint64 accId, QList<qint64> uids,
                                                 QList<qint64> messageRowids, QSet<qint64> executedUids) {
  // Plain new, since the default constructor is private and std::make_shared could not reach it.
  auto set = std::shared_ptr<OpFoldersMessages>(new OpFoldersMessages());
  set->folderRowid_ = folderRowid;
  set->accId_ = accId;
  set->uids_ = std::move(uids);
  set->pendingRowids_ = std::move(messageRowids);
  set->executed_ = std::move(executedUids);
  // The default is true, for live sets. Clearing it is what makes the accessors try resolveLocked.
  set->resolved_ = false;
  // No lock is needed although the name asks for one: the set has not been handed to anyone yet.
  set->noteEveryExecutedLocked();
  return set;
}

// The caller holds mutex_. The flag is never taken back: executed_ only grows, and resolving can
// only drop uids from the set, so a full cover stays full. An empty set counts as fully executed.
void OpFoldersMessages::noteEveryExecutedLocked() {
  // The size test spares the scan while too few uids are reported. If the set lists a uid twice,
  // the flag may stay false, which only sends executedMessages down its slower path to the same
  // result.
  if (everyExecuted_ || qsizetype(executed_.size()) < uids_.size()) return;
  // Equal sizes prove nothing by themselves, because executed_ may also hold uids that are not in
  // this set.
  everyExecuted_ = std::all_of(uids_.cbegin(), uids_.cend(), [this](qint64 uid) { return executed_.contains(uid); });
}

// Runs its look-ups at most once, with mutex_ held throughout, so a second caller waits and then
// finds the finished lists. It is const because reading accessors trigger it; hence the mutable
// fields.
void OpFoldersMessages::resolveLocked() const {
  if (resolved_) return;
  // Leaving resolved_ false is what allows another try. Going on without the account would find no
  // messages and drop every stored uid for good.
  if (!loadedAccount(accId_)) return;  // asked again later
  resolved_ = true;
  folder_ = resolveFolder(folderRowid_, accId_);
  // An invalid folder does not end the work: the messages are found by row id through the account,
  // so they can still resolve.
  invalid_ = !folder_;
  const AccountModelPtr account = loadedAccount(accId_);
  QList<qint64> uids;
  // Uid and message are kept or dropped together, so positions go on matching. With uids 11, 12,
  // 13 and the message of 12 gone, uids_ becomes 11, 13 and messages_ holds their two messages.
  for (qsizetype i = 0; i < uids_.size() && i < pendingRowids_.size(); ++i) {
    LightModelPtr m = account ? account->LightMessageForRowId(pendingRowids_[i]) : nullptr;
    if (!m) continue;
    uids << uids_[i];
    messages_ << std::move(m);
  }
  uids_ = std::move(uids);
  pendingRowids_.clear();
}

FolderPtr OpFoldersMessages::folder() const {
  std::lock_guard l(mutex_);
  resolveLocked();
  return folder_;
}

const QList<qint64>& OpFoldersMessages::uids() const {
  std::lock_guard l(mutex_);
  resolveLocked();
  return uids_;
}

const QList<LightModelPtr>& OpFoldersMessages::messages() const {
  std::lock_guard l(mutex_);
  resolveLocked();
  return messages_;
}

// Does not resolve, so the number can fall later: 10 stored messages of which one no longer exists
// count as 10 before resolving and 9 after.
qsizetype OpFoldersMessages::count() const {
  std::lock_guard l(mutex_);
  return resolved_ ? messages_.size() : uids_.size();
}

// False also while the account has not loaded: the folder's fate is unknown until then.
bool OpFoldersMessages::invalid() const {
  std::lock_guard l(mutex_);
  resolveLocked();
  return invalid_;
}

bool OpFoldersMessages::resolved() const {
  std::lock_guard l(mutex_);
  resolveLocked();
  return resolved_;
}

bool OpFoldersMessages::awaitsLookup() const {
  std::lock_guard l(mutex_);
  return !resolved_ && !pendingRowids_.isEmpty();
}

// The map is ordered by uid, not in the set's order, and if a uid occurs twice the later message
// wins. It is empty until the set resolves.
QMap<qint64, LightModelPtr> OpFoldersMessages::messagesDict() const {
  std::lock_guard l(mutex_);
  resolveLocked();
  QMap<qint64, LightModelPtr> out;
  for (qsizetype i = 0; i < uids_.size() && i < messages_.size(); ++i) out.insert(uids_[i], messages_[i]);
  return out;
}

LightModelPtr OpFoldersMessages::messageForUid(qint64 uid) const {
  std::lock_guard l(mutex_);
  resolveLocked();
  const qsizetype i = uids_.indexOf(uid);
  // Before resolving, uids_ is filled while messages_ is still empty, so a uid can be found with
  // no message at its position; the bounds test turns that into null.
  return i >= 0 && i < messages_.size() ? messages_[i] : nullptr;
}

// Adds to what earlier runs reported, and repeats do no harm. Uids outside the set are accepted
// but show up neither in executedMessages nor in executedUids.
void OpFoldersMessages::ExecutedMessagesByUid(const QList<qint64>& uids) {
  std::lock_guard l(mutex_);
  for (qint64 u : uids) executed_.insert(u);
  noteEveryExecutedLocked();
}

bool OpFoldersMessages::isExecutedUid(qint64 uid) const {
  std::lock_guard l(mutex_);
  return executed_.contains(uid);
}

QList<LightModelPtr> OpFoldersMessages::executedMessages() const {
  std::lock_guard l(mutex_);
  resolveLocked();
  // Every message done (an operation that ended well): the set's own list, shared rather than
  // copied a message at a time.
  if (everyExecuted_ && uids_.size() == messages_.size()) return messages_;
  // Also the way taken when every uid is executed but the set is unresolved: the sizes differ
  // then, and the loop yields an empty list.
  QList<LightModelPtr> out;
  out.reserve(executed_.size());
  for (qsizetype i = 0; i < uids_.size() && i < messages_.size(); ++i) {
    if (executed_.contains(uids_[i])) out << messages_[i];
  }
  return out;
}

QList<qint64> OpFoldersMessages::executedUids() const {
  std::lock_guard l(mutex_);
  QList<qint64> out;
  // Walks uids_ rather than executed_, as a QSet has no dependable order. Nothing is resolved, so
  // this answers before the account has loaded.
  for (qint64 u : uids_) {
    if (executed_.contains(u)) out << u;
  }
  return out;
}

void OpFoldersMessages::storedForm(QList<qint64>* uids, QList<qint64>* rowids) const {
  std::lock_guard l(mutex_);
  *uids = uids_;
  // An unresolved set gives back just what was read, so an operation can be stored again before
  // its account loads without losing messages.
  if (!resolved_) {
    *rowids = pendingRowids_;
    return;
  }
  rowids->reserve(messages_.size());
  // A null message is written as row id 0 rather than skipped, which would shift the later row ids
  // against their uids. Rows are appended here, so the caller must pass an empty list.
  for (const LightModelPtr& m : messages_) *rowids << (m ? m->rowid() : 0);
}

// A second save for the same uid replaces the first. These flags are kept in memory only:
// storedForm does not hand them out, so they do not survive a reload.
void OpFoldersMessages::SaveFlagsForUid(qint64 uid, qint64 flags) {
  std::lock_guard l(mutex_);
  savedFlags_.insert(uid, flags);
}

qint64 OpFoldersMessages::savedFlagsForUid(qint64 uid) const {
  std::lock_guard l(mutex_);
  return savedFlags_.value(uid, 0);
}

// ---- OpModel ----

OpModel::OpModel(qint64 opType, FolderPtr folder, FolderPtr folderTo, qint64 mark)
    : opType_(opType), folder_(std::move(folder)), folderTo_(std::move(folderTo)), mark_(mark) {
  // The time of creation, for a new operation. initWithDictionary overwrites it with the stored
  // time.
  datex_.store(QDateTime::currentSecsSinceEpoch());
  // Fills a reference pair: row id first, account id second. A row id of 0 means "no folder"
  // throughout this class.
  auto ref = [](const FolderPtr& f, qint64* out) {
    if (!f) return;
    out[0] = f->rowid();
    if (const auto a = f->acc()) out[1] = a->rowid();
  };
  ref(folder_, folderRef_);
  ref(folderTo_, folderToRef_);
}

FolderPtr OpModel::folder() const {
  std::lock_guard l(mutex_);
  // A failed look-up leaves folder_ null, so it is repeated at the next call; a set, in contrast,
  // settles its folder once.
  if (!folder_ && folderRef_[0] && loadedAccount(folderRef_[1])) folder_ = resolveFolder(folderRef_[0], folderRef_[1]);
  return folder_;
}

FolderPtr OpModel::folderTo() const {
  std::lock_guard l(mutex_);
  if (!folderTo_ && folderToRef_[0] && loadedAccount(folderToRef_[1]))
    folderTo_ = resolveFolder(folderToRef_[0], folderToRef_[1]);
  return folderTo_;
}

// The folder and its stored reference change together, because Data writes the reference and not
// the pointer. The references held by the sets are not touched.
void OpModel::setFolder(const FolderPtr& folder) {
  std::lock_guard l(mutex_);
  folder_ = folder;
  folderRef_[0] = folder ? folder->rowid() : 0;
  folderRef_[1] = folder && folder->acc() ? folder->acc()->rowid() : 0;
}

void OpModel::addFolderMessages(OpFoldersMessagesPtr set) {
  std::lock_guard l(mutex_);
  if (set) sets_ << std::move(set);
}

// Returns a copy of the list taken under the lock. The methods that gather over the sets loop on
// that copy, so mutex_ is not held while a set resolves or takes its own lock.
QList<OpFoldersMessagesPtr> OpModel::opFolderMessages() const {
  std::lock_guard l(mutex_);
  return sets_;
}

OpFoldersMessagesPtr OpModel::OpFoldersMessagesForFolder(const FolderPtr& folder) const {
  for (const OpFoldersMessagesPtr& s : opFolderMessages()) {
    const FolderPtr f = s->folder();
    if (f && folder && !s->invalid() && f->isEqualToFolderModel(folder)) return s;
  }
  return nullptr;
}

AccountModelPtr OpModel::acc() const {
  // Must come before the lock below: folder() takes mutex_ itself, and a std::mutex can't be
  // locked twice by one thread.
  const FolderPtr f = folder();
  if (f) return std::dynamic_pointer_cast<AccountModel>(f->acc());
  const auto registry = AccountDirectory::shared();
  std::lock_guard l(mutex_);
  // Without a usable folder the account is still sought by its stored id, here without asking
  // whether it has loaded. So acc() can give an account while folder() gives null.
  return folderRef_[1] && registry ? registry->GetModelForIdAllWithDisabled(folderRef_[1]) : nullptr;
}

QString OpModel::accName() const {
  const AccountModelPtr a = acc();
  return a ? a->userName() : QString();
}

QImage OpModel::profileIcon() const {
  // Needed although acc() is tested next, since acc() may find an account by its id alone.
  if (!folder()) return {};
  const AccountModelPtr a = acc();
  return a ? a->profileIcon() : QImage();
}

qint64 OpModel::count() const {
  qint64 n = 0;
  for (const OpFoldersMessagesPtr& s : opFolderMessages()) n += s->count();
  return n;
}

bool OpModel::awaitsLookup() const {
  for (const OpFoldersMessagesPtr& s : opFolderMessages())
    if (s->awaitsLookup()) return true;
  return false;
}

QList<LightModelPtr> OpModel::messages() const {
  QList<LightModelPtr> out;
  for (const OpFoldersMessagesPtr& s : opFolderMessages()) out += s->messages();
  return out;
}

QList<qint64> OpModel::uids() const {
  QList<qint64> out;
  for (const OpFoldersMessagesPtr& s : opFolderMessages()) out += s->uids();
  return out;
}

QList<LightModelPtr> OpModel::executedMessages() const {
  const QList<OpFoldersMessagesPtr> sets = opFolderMessages();
  // With a single set its list is passed on as it is, which keeps the shared list of a finished
  // operation from being copied message by message.
  if (sets.size() == 1) return sets.first()->executedMessages();
  QList<LightModelPtr> out;
  for (const OpFoldersMessagesPtr& s : sets) out += s->executedMessages();
  return out;
}

QString OpModel::partialCountString() const {
  const qint64 n = count();
  switch (status()) {
    case kOpStatusRunning: return QStringLiteral("%1/%2").arg(partialCount()).arg(n);
    // Uses the full count on both sides, so the text does not depend on the last progress reported
    // through setPartialCount.
    case kOpStatusCompleted: return QStringLiteral("%1/%2").arg(n).arg(n);
    default: return QString::number(n);
  }
}

QString OpModel::foldFromAndTo() const {
  const FolderPtr from = folder(), to = folderTo();
  QString text = from ? from->cleanedName() : QString();
  if (to) text += QStringLiteral(" -> %1").arg(to->cleanedName());
  return text;
}

QString OpModel::description() const {
  const FolderPtr from = folder(), to = folderTo();
  return QStringLiteral("(%1) %2 %3 msg count %4 %5 -> %6 %7")
      .arg(idx())
      .arg(OpTypeString(), StatusString())
      .arg(count())
      .arg(from ? from->name() : QStringLiteral("(null)"), to ? to->name() : QStringLiteral("(null)"))
      .arg(mark());
}

QString OpModel::actionName() const {
  return QStringLiteral("%1 %2 messages %3").arg(OpTypeString()).arg(count()).arg(foldFromAndTo());
}

QString OpModel::OpType(qint64 code) {
  // Indexed by the type code, so the order must follow OpModelType, and a new type needs a word
  // here, an entry in colorForType and wider bounds in both.
  static const char* const words[] = {"Null", "Move", "Copy", "Remove", "Delete", "Mark", "Transfer", "Sent", "Clone"};
  return QString::fromLatin1(code >= 0 && code <= 8 ? words[code] : words[0]);
}

QString OpModel::Status(qint64 code) {
  // Indexed by the status code, in the order of OpModelStatus.
  static const char* const words[] = {"Null", "Pending", "Running", "Completed", "Failed", "Canceled", "Reverted", "Scheduled"};
  return QString::fromLatin1(code >= 0 && code <= 7 ? words[code] : words[0]);
}

QColor OpModel::colorForType(qint64 code) {
  // Hue is a fraction of the circle, as fromHsvF expects: 210 degrees is 210 / 360, about 0.583.
  struct Hsb { float h, s, b; };
  static const Hsb table[] = {
      {210.f / 360.f, 0.f, 0.7f}, {130.f / 360.f, 1.f, 0.5f}, {210.f / 360.f, 1.f, 0.7f},
      {270.f / 360.f, 1.f, 0.8f}, {90.f / 360.f, 0.8f, 0.8f}, {30.f / 360.f, 0.7f, 0.6f},
      {270.f / 360.f, 1.f, 0.8f}, {270.f / 360.f, 1.f, 0.8f}, {270.f / 360.f, 1.f, 0.8f},
  };
  const Hsb c = code >= 0 && code <= 8 ? table[code] : Hsb{0.f, 1.f, 0.5f};
  return QColor::fromHsvF(c.h, c.s, c.b, 1.f);
}

QColor OpModel::colorForStatus(qint64 code) {
  // The shared colours of the list: pending amber, sending blue, excerpt grey, error red.
  switch (code) {
    case kOpStatusPending:
    case kOpStatusScheduled: return QColor::fromHsvF(35.f / 360.f, 0.9f, 0.9f, 1.f);
    case kOpStatusRunning: return QColor::fromHsvF(210.f / 360.f, 0.9f, 0.9f, 1.f);
    case kOpStatusCompleted:
    case kOpStatusReverted: return QColor::fromHsvF(0.f, 0.f, 0.45f, 1.f);
    case kOpStatusFailed:
    case kOpStatusCancelled: return QColor::fromHsvF(0.f, 0.85f, 0.85f, 1.f);
    default: return QColor::fromHsvF(0.f, 0.f, 0.5f, 1.f);
  }
}

namespace {
std::mutex portMutex;
std::shared_ptr<OperationsPort>& portSlot() {
  static std::shared_ptr<OperationsPort> port;
  return port;
}
}  // namespace

void OpModel::setAccountResolver(AccountResolver resolver) {
  std::lock_guard l(resolverMutex);
  resolverSlot() = std::move(resolver);
}

// The key's value is not read; requiring one merely limits who can make the call. A null port
// uninstalls the current one.
void OpModel::setOperationsPort(const InstallKey&, std::shared_ptr<OperationsPort> port) {
  std::lock_guard l(portMutex);
  portSlot() = std::move(port);
}

// Hands out a shared pointer, so a port in use stays alive even if it is replaced in the middle of
// a call.
std::shared_ptr<OperationsPort> OpModel::operationsPort() {
  std::lock_guard l(portMutex);
  return portSlot();
}

void OpModel::Cancel() {
  if (!isCancelable()) return;
  // The status is not set here; the port is asked to do it. shared_from_this requires the record
  // to be owned by a shared_ptr, as OpModelPtr does.
  if (const auto port = operationsPort()) port->UpdateOpStatus(shared_from_this(), kOpStatusCancelled);
}

bool OpModel::Revert() {
  // Read once, so that both comparisons below judge the same status even if another thread changes
  // it. Cancelled operations are accepted too, unlike in isRevertable, since part of one may have
  // been carried out.
  const qint64 was = status();
  if (!acc() || (was != kOpStatusCompleted && was != kOpStatusCancelled) || opType() == kOpTypeTransfer ||
      opType() == kOpTypeClone)
    return false;
  const auto port = operationsPort();
  if (!port) return false;
  // Reverted only when the inverse was recorded or nothing had been done: the history never
  // claims a revert that did not happen.
  if (!port->RevertOp(shared_from_this())) {
    SystemLog(kLogWordError, QStringLiteral("Revert %1: no inverse operation was recorded").arg(description()));
    return false;
  }
  port->UpdateOpStatus(shared_from_this(), kOpStatusReverted);
  return true;
}

void OpModel::Retry() {
  if (!isRetryable() || !acc()) return;
  if (const auto port = operationsPort()) port->RedoOp(shared_from_this());
}

// Unlike Retry, this does not look at the status; it needs only an account and a port.
void OpModel::Redo() {
  if (!acc()) return;
  if (const auto port = operationsPort()) port->RedoOp(shared_from_this());
}

bool OpModel::applyMarkToFlags(qint64 mark, qint64* flags) {
  // Indexed by mark code. A zero entry marks a code without a flag (5 to 8), which is refused
  // below, in agreement with isARealFlag.
  static const qint64 bits[] = {0, kFlagSeen, kFlagSeen, kFlagFlagged, kFlagFlagged, 0, 0, 0, 0,
                                kFlagDeleted, kFlagDeleted, kFlagAnswered, kFlagAnswered, kFlagForwarded, kFlagForwarded};
  if (!flags || mark < 1 || mark > 14 || !bits[mark]) return false;
  // Codes 1 and 4 take their bit away; of the others, the odd codes set it and the even clear it.
  const bool set = mark == 2 || mark == 3 || (mark >= 9 && mark % 2 == 1);
  const qint64 before = *flags;
  *flags = set ? (before | bits[mark]) : (before & ~bits[mark]);
  // False thus also means "already so": code 2 on a message already seen leaves the flags as they
  // were and returns false.
  return *flags != before;
}

// ---- Stored form ----
//
// Version 1: the byte 'O', the version, a key mask (1 mark, 2 ruleIdx, 4 folder, 8 folderTo),
// the present keys as varints (a folder as its row id and account id), the number of sets and,
// per set, its folder reference, its number of messages, each message's uid and row id as
// zig-zag deltas from the one before, and its executed messages as positions (deltas) in the set.
// Then tagged sections (tag, length, bytes) until the end; unknown tags are skipped.

namespace {

// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes AC 02.
// Even 0 takes one byte, which Reader::count relies on.
void putVarint(QByteArray& out, quint64 v) {
  while (v >= 0x80) {
    out.append(char(v | 0x80));
    v >>= 7;
  }
  out.append(char(v));
}

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. Written plainly as a varint, -1 would take ten bytes.
void putSigned(QByteArray& out, qint64 v) { putVarint(out, (quint64(v) << 1) ^ quint64(v >> 63)); }

// Reads what putVarint and putSigned write. A failure sticks: the position jumps to the end and
// later reads give 0, so a caller may read on and test ok() once before using the result. It only
// points into the bytes, which must outlive it.
class Reader {
 public:
  explicit Reader(const QByteArray& bytes) : p_(reinterpret_cast<const uchar*>(bytes.constData())), end_(p_ + bytes.size()) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return p_ >= end_; }
  quint64 varint() {
    quint64 v = 0;
    // Ten bytes at most (shifts 0 to 63), enough for 64 bits; a tenth byte that still announces
    // another is a failure.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ >= end_) return fail();
      const uchar b = *p_++;
      v |= quint64(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    return fail();
  }
  qint64 signedVarint() {
    const quint64 v = varint();
    // Undoes putSigned: 5 gives 2 ^ -1, which is -3.
    return qint64(v >> 1) ^ -qint64(v & 1);
  }
  uchar byte() { return p_ < end_ ? *p_++ : uchar(fail()); }
  void skip(quint64 n) {
    // Compares with the bytes left instead of advancing first, as a huge length would carry the
    // pointer past the buffer.
    if (n > quint64(end_ - p_)) fail();
    else p_ += n;
  }
  // A count that can't exceed the bytes left (every element takes at least one).
  qsizetype count() {
    const quint64 n = varint();
    // Tested before the cast and before callers reserve room for that many elements, so a damaged
    // count can't ask for a huge allocation.
    if (n > quint64(end_ - p_)) return qsizetype(fail());
    return qsizetype(n);
  }

 private:
  quint64 fail() {
    ok_ = false;
    p_ = end_;
    return 0;
  }
  const uchar* p_;
  const uchar* end_;
  bool ok_ = true;
};

}  // namespace

// Writes only the infox column; idx, type, status and time have columns of their own. Any change
// in the order of the fields must be matched in initWithDictionary.
QByteArray OpModel::Data() const {
  QByteArray out;
  const QList<OpFoldersMessagesPtr> sets = opFolderMessages();
  qsizetype messages = 0;
  for (const OpFoldersMessagesPtr& s : sets) messages += s->count();
  // An estimate that avoids repeated growth, not a limit: one set of 10,000 messages reserves
  // 50,040 bytes.
  out.reserve(16 + 24 * sets.size() + 5 * messages);
  out.append('O');
  out.append(char(1));
  qint64 from[2], to[2];
  {
    // Both pairs are copied under the lock because setFolder may change a row id and its account
    // id together.
    std::lock_guard l(mutex_);
    std::copy(folderRef_, folderRef_ + 2, from);
    std::copy(folderToRef_, folderToRef_ + 2, to);
  }
  // Keys that are zero are left out and read back as 0. A move with both folders, no mark and no
  // rule gives 4 + 8 = 12.
  const uchar mask = (mark_ ? 1 : 0) | (ruleIdx() ? 2 : 0) | (from[0] ? 4 : 0) | (to[0] ? 8 : 0);
  out.append(char(mask));
  if (mask & 1) putSigned(out, mark_);
  if (mask & 2) putSigned(out, ruleIdx());
  if (mask & 4) putSigned(out, from[0]), putSigned(out, from[1]);
  if (mask & 8) putSigned(out, to[0]), putSigned(out, to[1]);
  putVarint(out, quint64(sets.size()));
  for (const OpFoldersMessagesPtr& s : sets) {
    putSigned(out, s->folderRowid());
    putSigned(out, s->accId());
    QList<qint64> uids, rows;
    s->storedForm(&uids, &rows);
    putVarint(out, quint64(uids.size()));
    qint64 lastUid = 0, lastRow = 0;
    QList<qint64> executedAt;
    for (qsizetype i = 0; i < uids.size(); ++i) {
      const qint64 row = rows.value(i);
      // Neighbouring uids cost little: 1000, 1001, 1005 are written as 1000, 1, 4, which take 2, 1
      // and 1 bytes.
      putSigned(out, uids[i] - lastUid);
      putSigned(out, row - lastRow);
      lastUid = uids[i];
      lastRow = row;
      if (s->isExecutedUid(uids[i])) executedAt << i;
    }
    putVarint(out, quint64(executedAt.size()));
    qint64 lastAt = 0;
    for (qint64 at : executedAt) {
      // Positions rise, so their differences need no sign: 0, 1, 5 become 0, 1, 4.
      putVarint(out, quint64(at - lastAt));
      lastAt = at;
    }
  }
  return out;
}

OpModelPtr OpModel::initWithDictionary(const QVariantMap& row) {
  // False for a missing, NULL or non-numeric column.
  auto integer = [&row](const char* key, qint64* out) {
    const QVariant v = row.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return false;
    bool ok = false;
    *out = v.toLongLong(&ok);
    return ok;
  };
  qint64 idx = 0, type = 0, status = 0, datex = 0;
  const QVariant infox = row.value(QStringLiteral("infox"));
  // idx is read first so that the log line can name the row when a later column is the one at
  // fault.
  if (!integer("idx", &idx) || !integer("opType", &type) || !integer("status", &status) || !integer("datex", &datex) ||
      !infox.isValid() || infox.isNull()) {
    SystemLog(kLogWordError, QStringLiteral("OpModel Exception initWithDictionary: a NULL column in row %1").arg(idx));
    return nullptr;
  }
  const QByteArray bytes = infox.toByteArray();
  Reader r(bytes);
  // The two reads happen in order, since || evaluates left to right. Empty bytes fail here too:
  // byte() then gives 0, which is not 'O'.
  if (r.byte() != 'O' || r.byte() != 1) {
    SystemLog(kLogWordError, QStringLiteral("OpModel Exception initWithDictionary: row %1 is not a stored operation").arg(idx));
    return nullptr;
  }
  const uchar mask = r.byte();
  qint64 mark = 0, ruleIdx = 0, from[2] = {0, 0}, to[2] = {0, 0};
  // From here on the reads must follow Data step by step; no field carries a name, so one read too
  // many or too few shifts all that follow.
  if (mask & 1) mark = r.signedVarint();
  if (mask & 2) ruleIdx = r.signedVarint();
  if (mask & 4) from[0] = r.signedVarint(), from[1] = r.signedVarint();
  if (mask & 8) to[0] = r.signedVarint(), to[1] = r.signedVarint();
  auto op = std::make_shared<OpModel>(type, nullptr, nullptr, mark);
  // Just the references are set, with null folders: the accounts may not have loaded, and folder()
  // and folderTo() look them up later.
  std::copy(from, from + 2, op->folderRef_);
  std::copy(to, to + 2, op->folderToRef_);
  op->setIdx(idx);
  op->setStatus(status);
  op->setDatex(datex);
  op->setRuleIdx(ruleIdx);
  const qsizetype setCount = r.count();
  for (qsizetype s = 0; s < setCount && r.ok(); ++s) {
    const qint64 folderRow = r.signedVarint(), accId = r.signedVarint();
    const qsizetype n = r.count();
    QList<qint64> uids, rows;
    uids.reserve(n);
    rows.reserve(n);
    qint64 uid = 0, rowid = 0;
    for (qsizetype i = 0; i < n && r.ok(); ++i) {
      // Running sums undo the differences; both start again from 0 for each set.
      uid += r.signedVarint();
      rowid += r.signedVarint();
      uids << uid;
      rows << rowid;
    }
    QSet<qint64> executed;
    const qsizetype e = r.count();
    qint64 at = 0;
    for (qsizetype i = 0; i < e && r.ok(); ++i) {
      at += qint64(r.varint());
      // A position outside the set is ignored rather than failing the whole record.
      if (at >= 0 && at < uids.size()) executed.insert(uids[at]);
    }
    op->sets_ << OpFoldersMessages::restored(folderRow, accId, std::move(uids), std::move(rows), std::move(executed));
  }
  while (r.ok() && !r.atEnd()) {
    r.varint();  // tag: none is known yet
    // The inner read gives the section's length, the outer call steps over its bytes.
    r.skip(r.varint());
  }
  // The one test for all the reads above. A record cut off in its last set has sets by now, but is
  // dropped whole rather than returned with part of its messages.
  if (!r.ok()) {
    SystemLog(kLogWordError, QStringLiteral("OpModel Exception initWithDictionary: row %1 is cut short").arg(idx));
    return nullptr;
  }
  const bool needsTarget = type == kOpTypeMove || type == kOpTypeCopy;
  // Such a record is still returned, not null, so the caller has its idx and can delete the row. A
  // transfer without a target is not counted as bad.
  op->bad_ = !from[0] || (needsTarget && !to[0]) || op->sets_.isEmpty();
  return op;
}

void ActionPrepareModel::CheckResult() {
  // The first verdict stays, so this belongs after the operations have settled: a removal that
  // fails later no longer changes it.
  if (result != 0) return;
  const auto completed = [](const QList<OpModelPtr>& ops) {
    return std::any_of(ops.begin(), ops.end(), [](const OpModelPtr& op) { return op && op->status() == kOpStatusCompleted; });
  };
  // Removals do not count as success by themselves: a record whose only completed operation is in
  // deleteOps keeps result 0.
  if (!completed(transferOps) && !completed(copyOps) && !completed(moveOps) && !completed(markOps)) return;
  // Only the status failed counts. A completed copy with a failed removal gives 2; with a removal
  // still pending it gives 1.
  const bool removalFailed =
      std::any_of(deleteOps.begin(), deleteOps.end(), [](const OpModelPtr& op) { return op && op->status() == kOpStatusFailed; });
  result = removalFailed ? 2 : 1;
}

}  // namespace skylark
