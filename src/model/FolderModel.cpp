// The folder record: making folders of each kind, the stored settings ("infox"), kind tests,
// equality and the set of messages being moved out.
#include "model/FolderModel.h"

#include "core/Localized.h"
#include "model/FolderMiniModel.h"
#include "model/LightModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveWriter.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

// The %1 takes a plain name from virtualName(), so the Today folder is called
// "[Skylarkxxx]/Today".
const QString kVirtualPrefix = QStringLiteral("[Skylarkxxx]/%1");
const QString kLocalTagPrefix = QStringLiteral("[SkylarkxxxLocalxxx]/%1");

// The colour is converted to RGB first, so one held in another colour model still yields red,
// green, blue and alpha as fractions from 0 to 1.
ArchiveColor toArchiveColor(const QColor& c) {
  const QColor rgb = c.toRgb();
  return ArchiveColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF(), 1};
}

QColor fromArchiveColor(const ArchiveColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

// A stored row's value counts as held when it is not null.
bool held(const QVariantMap& row, const QString& key) {
  // One lookup serves all three tests. A database NULL can arrive as a valid QVariant that is
  // null, so isValid() alone would let it through.
  const auto it = row.constFind(key);
  return it != row.cend() && it->isValid() && !it->isNull();
}

// Codes not listed give a null string, which initVirtualFolderWithAccount() takes as "leave the
// name unset".
QString virtualName(qint64 code) {
  switch (code) {
    case kFolderLocalDrafts: return QStringLiteral("Local Drafts");
    case kFolderLocalSent: return QStringLiteral("Local Sent");
    case kFolderVirtualAllMail: return QStringLiteral("All Mail");
    case kFolderToday: return QStringLiteral("Today");
    case kFolderToRead: return QStringLiteral("To Read");
    case kFolderSearch: return QStringLiteral("Search");
    case kFolderSending: return QStringLiteral("Sending");
    default: return {};
  }
}

}  // namespace

// The folder gets its own four queues, so work on one folder's strand does not hold up the same
// strand of another.
FolderModel::FolderModel()
    : subFoldersx_(SecureArray<Ptr>::create()),
      messageMovingFrom_(SecureDictionary<QString, Record>::dictionary()),
      queueSynchMessages_(SerialQueue::create()),
      queueProcessFolderMessages_(SerialQueue::create()),
      queueUpdateFolderMessages_(SerialQueue::create()),
      queueExchangeGetFolderMessages_(SerialQueue::create()) {}

FolderModel::~FolderModel() { layoutToken_.reset(); }

// Observing has to wait until the shared_ptr owns the folder: inside the constructor
// weak_from_this() would still be empty and the observer could never reach it.
FolderModel::Ptr FolderModel::init() {
  registerArchiving();
  Ptr folder(new FolderModel());
  folder->observeLayout();
  return folder;
}

void FolderModel::observeLayout() {
  // The callback holds the folder weakly. A strong pointer would let the observer keep alive the
  // very folder whose token is meant to end the observation.
  std::weak_ptr<FolderModel> weak = weak_from_this();
  layoutToken_ = NotificationCenter::defaultCenter().addObserver(kStandardFolderTableLayout, nullptr, nullptr,
                                                                  [weak](const Notification&) {
                                                                    // Locking keeps the folder alive for the length of
                                                                    // the call; once it is gone, the notification does
                                                                    // nothing.
                                                                    if (auto self = weak.lock()) self->standardlayout();
                                                                  });
}

void FolderModel::standardlayout() { ClearCache(); }

FolderModel::Ptr FolderModel::initFolder(const QVariantMap& row, const std::shared_ptr<FolderAccount>& account) {
  Ptr f = init();
  // The folder keeps only a weak pointer to its account, so someone else must own the account for
  // acc() to go on returning it.
  f->setAcc(account);
  // "idx" wins when both columns are present; with neither, the row id stays 0 and equality falls
  // back to the folder's code.
  if (row.contains(QStringLiteral("idx"))) {
    f->setRowid(row.value(QStringLiteral("idx")).toLongLong());
  } else if (row.contains(QStringLiteral("rowid"))) {
    f->setRowid(row.value(QStringLiteral("rowid")).toLongLong());
  }
  // From here on a missing or NULL column leaves the member's default, rather than overwriting it
  // with a converted empty value.
  if (held(row, QStringLiteral("name"))) f->setName(row.value(QStringLiteral("name")).toString());
  if (held(row, QStringLiteral("uniqueIdx"))) f->setUniqueIdx(row.value(QStringLiteral("uniqueIdx")).toString());
  if (held(row, QStringLiteral("standardFolderid"))) f->setStandardFolderid(row.value(QStringLiteral("standardFolderid")).toLongLong());
  if (held(row, QStringLiteral("selectable"))) f->setSelectable(row.value(QStringLiteral("selectable")).toLongLong() != 0);
  if (held(row, QStringLiteral("fetched"))) f->setFetched(row.value(QStringLiteral("fetched")).toLongLong());
  if (held(row, QStringLiteral("uidvalidity"))) f->setUidValidity(row.value(QStringLiteral("uidvalidity")).toLongLong());

  if (held(row, QStringLiteral("infox"))) {
    // Damaged settings leave the defaults: the row's own columns are still good.
    const Unarchived u = KeyedArchive::unarchive(row.value(QStringLiteral("infox")).toByteArray());
    if (const ArchiveDictionary* s = u.ok() ? u.value.entries() : nullptr) {
      // Absent and null settings both come back as nullptr, so each line below changes its member
      // only when a real value was stored.
      auto has = [s](const char* key) {
        const ArchiveValue* v = s->find(ArchiveValue(key));
        return v && !v->isNull() ? v : nullptr;
      };
      // The type is checked as well, so a value of another kind leaves the custom colour invalid,
      // which means none.
      if (auto v = has("colorCustomxxx"); v && v->type() == ArchiveValue::Type::Color) f->setColorCustom(fromArchiveColor(v->toColor()));
      if (auto v = has("hided")) f->setHided(v->toBool());
      // A value that can't be read as a number becomes -1, the same as the member's default for a
      // folder without a position.
      if (auto v = has("position")) f->setPosition(v->toInt64(-1));
      if (auto v = has("lastUpdate")) f->setLastUpdate(v->toDateTime());
      if (auto v = has("localTag")) f->setLocalTag(v->toBool());
      if (auto v = has("fileSystemFolder")) f->setFileSystemFolder(v->toBool());
      if (auto v = has("syncState")) f->setSyncState(v->toString());
      if (auto v = has("parentFolderId")) f->setParentFolderId(v->toString());
      if (auto v = has("displayName")) f->setDisplayName(v->toString());
    }
    // This also runs when the archive was damaged, so the folder still gets a display name from
    // its own row.
    if (f->displayName().isEmpty()) f->setDisplayName(f->name());
    // The mute folder is a local tag whatever its stored settings say, so this must follow the
    // reading of "localTag".
    if (f->standardFolderid() == kFolderMute) f->setLocalTag(true);
  }
  // Both calls come last, once the name, code and settings they may depend on are in place.
  f->cleanedName();
  f->CheckIcon();
  return f;
}

// A null listing entry gives a null folder. The row id stays 0 here, as the listing carries only
// the server's own ids.
FolderModel::Ptr FolderModel::initExFolder(const ExchangeFolder* ex, const std::shared_ptr<FolderAccount>& account) {
  if (!ex) return {};
  Ptr f = init();
  f->setSelectable(true);
  f->setAcc(account);
  f->setName(ex->name);
  f->setDisplayName(ex->displayName);
  f->setParentFolderId(ex->parentFolderIdx);
  f->setUniqueIdx(ex->idx);
  return f;
}

// The group flag makes this row equal to any other group row of the same account, whatever the row
// id. Without an account the name is empty.
FolderModel::Ptr FolderModel::initGroupFolderWithAccount(const std::shared_ptr<FolderAccount>& account) {
  Ptr f = init();
  f->setRowid(0);
  f->setAcc(account);
  f->setFetched(1);
  f->setGroup(true);
  f->setName(account ? account->mail() : QString());
  return f;
}

// These folders have no row id, so the code set here is what tells two of them apart within one
// account.
FolderModel::Ptr FolderModel::initVirtualFolderWithAccount(const std::shared_ptr<FolderAccount>& account, qint64 custom) {
  Ptr f = init();
  f->setAcc(account);
  f->setFetched(1);
  f->setStandardFolderid(custom);
  const QString own = virtualName(custom);
  if (!own.isEmpty()) f->setName(kVirtualPrefix.arg(own));
  f->CheckIcon();
  return f;
}

// The prefix goes in front of the caller's name: "Work" is stored as "[SkylarkxxxLocalxxx]/Work".
FolderModel::Ptr FolderModel::initLocalFolderWithAccount(const std::shared_ptr<FolderAccount>& account, const QString& name,
                                                         qint64 stid) {
  Ptr f = init();
  f->setAcc(account);
  f->setFetched(1);
  f->setStandardFolderid(stid);
  f->setName(kLocalTagPrefix.arg(name));
  f->setLocalTag(true);
  f->CheckIcon();
  return f;
}

// The keys must stay the same as those initFolder() reads, or the setting falls back to its
// default on the next load. An invalid colour or date is left out, and its absence reads back as
// none.
QByteArray FolderModel::Info() const {
  ArchiveDictionary s;
  if (const QColor c = colorCustom(); c.isValid()) s.insert("colorCustomxxx", toArchiveColor(c));
  s.insert("hided", bool(hided()));
  s.insert("localTag", bool(localTag()));
  s.insert("position", position());
  if (const QDateTime d = lastUpdate(); d.isValid()) s.insert("lastUpdate", d);
  s.insert("syncState", syncState());
  s.insert("parentFolderId", parentFolderId());
  s.insert("displayName", displayName());
  return KeyedArchive::archive(ArchiveValue::dictionary(std::move(s), true));
}

// The row id and code print as unsigned, so a row id of -1 would show as 18446744073709551615.
QString FolderModel::description() const {
  const auto account = acc();
  return QStringLiteral("POS %1] ROWID %2] %3 st:%4 sel:%5 %6")
      .arg(position())
      .arg(quint64(rowid()))
      .arg(name())
      .arg(quint64(standardFolderid()))
      .arg(selectable() ? 1 : 0)
      .arg(account ? account->mail() : QString());
}

// ---- Reference and archived form: a folder archives as its reference and comes back live ----

std::shared_ptr<FolderMiniModel> FolderModel::FolderMiniModel() const {
  // The namespace is spelled out because inside this class the plain name means this method, not
  // the type.
  return skylark::FolderMiniModel::initWithFolderModel(*this);
}

void FolderModel::encodeWithCoder(ArchiveWriter& coder) const { coder.encode("FolderMiniModel", ArchiveValue(FolderMiniModel())); }

// Gives null when the archive holds no reference, or when the reference no longer leads to a live
// folder, so callers must test the result.
FolderModel::Ptr FolderModel::initWithCoder(ArchiveReader& coder) {
  const auto mini = coder.decodeObject<skylark::FolderMiniModel>("FolderMiniModel");
  return mini ? mini->FolderModel() : nullptr;
}

// init() calls this for every folder, so the once flag keeps the registration to the first call,
// even with several threads. The reference class is registered too, since a folder's archive
// contains one.
void FolderModel::registerArchiving() {
  static std::once_flag once;
  std::call_once(once, [] {
    skylark::FolderMiniModel::registerArchiving();
    ArchiveRegistry::shared().registerClass<FolderModel>(QStringLiteral("FolderModel"));
  });
}

// ---- Kind tests ----

bool FolderModel::isStandardFolder() const { return standardFolderid() > 0; }
// Codes 1 to 49; 0 is a folder without a standard role.
bool FolderModel::isStandardFolderNotVirtual() const {
  const qint64 c = standardFolderid();
  return c > 0 && c < 50;
}
// Codes 50 to 99.
bool FolderModel::isVirtual() const {
  const qint64 c = standardFolderid();
  return c >= 50 && c < 100;
}
bool FolderModel::isLocal() const {
  const qint64 c = standardFolderid();
  return c == kFolderLocalDrafts || c == kFolderSending || c == kFolderLocalSent;
}
bool FolderModel::isNotImap() const { return standardFolderid() > 50; }
// Code 0 passes too, so an ordinary selectable folder counts as IMAP.
bool FolderModel::isImap() const { return standardFolderid() < 50 && selectable(); }
bool FolderModel::isCustomFolder() const {
  const qint64 c = standardFolderid();
  return c == kFolderTodo || c == kFolderMemo || c == kFolderDone;
}

// ---- Equality ----

bool FolderModel::isEqualToFolderModel(const FolderModel* other) const {
  if (other == this) return true;
  if (!other) return false;
  const auto mine = acc();
  const auto theirs = other->acc();
  // A missing account counts as 0, so two folders that have both lost theirs can still be equal.
  const qint64 myAcc = mine ? mine->rowid() : 0;
  const qint64 theirAcc = theirs ? theirs->rowid() : 0;
  // Group rows are settled before row ids are looked at; a group row never equals an ordinary
  // folder, even of the same account.
  if (group() && other->group()) return myAcc == theirAcc;
  if (group() != other->group()) return false;
  // Virtual and local-tag folders have no row of their own: their code tells them apart.
  if (rowid() <= 0 && other->rowid() <= 0) return standardFolderid() == other->standardFolderid() && myAcc == theirAcc;
  // The account is compared as well: row 7 of account 1 differs from row 7 of account 2. A folder
  // with a row also differs here from one without.
  return rowid() == other->rowid() && myAcc == theirAcc;
}

// ---- Messages being moved out ----

void FolderModel::AddMovingMessage(const Record& record) {
  // Folders with codes above 50 keep no marks, and IsMovingMessage() answers false for them by the
  // same test.
  if (!record || isNotImap()) return;
  const QString id = record->messageId();
  if (id.isEmpty()) return;
  // The mark and the set of postponed liftings change under one lock, so CheckEnds() can't remove
  // a mark that is just being renewed.
  std::lock_guard lock(movingMutex_);
  liftedDuringCheck_.remove(id);  // moving again: the new move lifts it
  messageMovingFrom_->setForceObject(record, id);
}

// A mark whose lifting is postponed still answers true until the last running check ends.
bool FolderModel::IsMovingMessage(const QString& messageId) const {
  if (isNotImap()) return false;
  return messageMovingFrom_->objectForKey(messageId).has_value();
}

void FolderModel::RemoveMovingMessage(const Record& record) {
  if (record) RemoveMovingMessageId(record->messageId());
}

void FolderModel::RemoveMovingMessageId(const QString& messageId) {
  if (messageId.isEmpty()) return;
  std::lock_guard lock(movingMutex_);
  // While a check runs the id is only noted, and the mark itself stays for CheckEnds() to remove.
  if (checksRunning_ > 0) {
    liftedDuringCheck_.insert(messageId);
    return;
  }
  messageMovingFrom_->removeObjectForKey(messageId);
}

// Checks may overlap, hence a count and not a flag; each call needs its own CheckEnds(), or
// postponed marks are never lifted.
void FolderModel::CheckBegins() {
  std::lock_guard lock(movingMutex_);
  ++checksRunning_;
}

void FolderModel::CheckEnds() {
  std::lock_guard lock(movingMutex_);
  // An end without a begin is ignored, so the count can't go below 0. With two checks running, the
  // first end takes it from 2 to 1 and returns; the second reaches 0 and lifts the marks.
  if (checksRunning_ == 0 || --checksRunning_ > 0) return;
  // as_const stops the loop from detaching, and so copying, the shared Qt set.
  for (const QString& id : std::as_const(liftedDuringCheck_)) messageMovingFrom_->removeObjectForKey(id);
  liftedDuringCheck_.clear();
}

void FolderModel::storeRow() {
  // Nothing is stored once the account is gone. shared_from_this() needs a folder owned by a
  // shared_ptr, which init() provides.
  if (auto account = acc()) account->UpdateFolderDb(shared_from_this());
}

}  // namespace skylark
