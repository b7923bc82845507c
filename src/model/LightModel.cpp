// The light message record: construction, loading a stored row, the extension summary, the
// message link, equality and the small derived values.
#include "model/LightModel.h"

#include "model/RoundedImage.h"

#include <QBuffer>

#include "core/LogSink.h"
#include "core/QuillString.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/ColumnValues.h"
#include "model/FolderModel.h"
#include "model/LightMiniModel.h"
#include "model/LightModelExtension.h"

namespace skylark {

// A fresh record already carries the current time as its date, so code that builds one from a
// source or a row has to set the date itself or the record sorts as new.
LightModel::LightModel() : senderDateMs_(QDateTime::currentMSecsSinceEpoch()) { UidFlags::registerArchiving(); }

// Records must come from here or another make_shared: jsonMessage and ReloadBodyData call
// shared_from_this, which throws for a record no shared_ptr holds.
LightModelPtr LightModel::init() { return std::make_shared<LightModel>(); }

LightModelPtr LightModel::initWithAccount(const AccountPtr& account) {
  auto lm = init();
  lm->setAcc(account);
  return lm;
}

// An unreadable column does not stop the record from being made; it is logged only. The row id in
// the log line is read after loading, so it is the row's own when that column could be read.
LightModelPtr LightModel::initLight(const QVariantMap& row, const AccountPtr& account) {
  auto lm = initWithAccount(account);
  const QStringList failed = lm->LoadLightDict(row);
  if (!failed.isEmpty()) {
    SystemLog(kLogWordError, QStringLiteral("LoadLightDict %1 unreadable: %2").arg(lm->rowid()).arg(failed.join(QStringLiteral(", "))));
  }
  return lm;
}

// extReal is called for its effect, attaching the detail, and its answer is dropped.
LightModelPtr LightModel::initVoid() {
  auto lm = init();
  lm->extReal();
  return lm;
}

// Relies on initVoid having attached the detail, since the pointer is used without a test.
LightModelPtr LightModel::initVoidExtended() {
  auto lm = initVoid();
  const DetailPtr detail = lm->_realExt();
  lm->setIsLocal(true);
  detail->fullLoaded = true;
  return lm;
}

LightModelPtr LightModel::initSeparator(const QDateTime& date) {
  auto lm = init();
  // Null makes the map absent, which is how hasFolderMap tells a separator from a message that is
  // merely in no folder.
  lm->set_folderUids(nullptr);
  lm->setSenderDate(date);
  return lm;
}

namespace {
// The common path of the source constructors. The builder gets a record that has its account but
// no detail yet; the detail is attached only once it exists, and without a builder or a detail the
// caller gets null rather than a bare record.
template <class Build>
LightModelPtr fromSource(const AccountPtr& account, Build build) {
  auto builder = ModelServices::get().details;
  if (!builder) return nullptr;
  auto lm = LightModel::initWithAccount(account);
  DetailPtr detail = build(*builder, lm);
  if (!detail) return nullptr;
  lm->set_realExt(detail);
  return lm;
}
}  // namespace

LightModelPtr LightModel::initWitCore2Message(const QByteArray& data, const QString& uidl, const AccountPtr& account) {
  return fromSource(account, [&](DetailBuilder& b, const LightModelPtr& lm) { return b.initWitCore2Message(data, uidl, lm, false); });
}

LightModelPtr LightModel::initWithEmlMessage(const QByteArray& data, const QString& uidl, const AccountPtr& account) {
  return fromSource(account, [&](DetailBuilder& b, const LightModelPtr& lm) { return b.initWitCore2Message(data, uidl, lm, true); });
}

LightModelPtr LightModel::initWithMCOImapMessage(const MCOIMAPMessage& message, const FolderPtr& folder) {
  // A folder whose account is not a ModelAccount counts as having none, and the build still goes
  // ahead with a null account.
  AccountPtr account = folder ? std::dynamic_pointer_cast<ModelAccount>(folder->acc()) : nullptr;
  return fromSource(account, [&](DetailBuilder& b, const LightModelPtr& lm) { return b.initWithMCOImapMessage(message, folder, lm); });
}

LightModelPtr LightModel::initWitExMessage(const EXItem& item, const AccountPtr& account) {
  return fromSource(account, [&](DetailBuilder& b, const LightModelPtr& lm) { return b.initWitExMessage(item, lm); });
}

QStringList LightModel::LoadLightDict(const QVariantMap& row) {
  // Each column is read on its own: one that cannot be read keeps the field's value and is
  // reported, and the rest of the row is still read, so no record comes out half-filled.
  QStringList failed;
  // An absent column is skipped silently; one that is present but not an integer adds its name to
  // the list and leaves the setter uncalled.
  auto readInt = [&](const QString& key, auto setter) {
    const auto it = row.constFind(key);
    if (it == row.cend()) return;
    if (const auto v = integerColumn(*it)) setter(*v);
    else failed << key;
  };

  // A readable idx wins over rowid. An unreadable idx beside a rowid of 7 gives row id 7 and no
  // report; idx is reported only when there is no rowid to fall back on.
  if (const auto it = row.constFind(QStringLiteral("idx")); it != row.cend() && integerColumn(*it)) {
    setRowid(*integerColumn(*it));
  } else if (row.contains(QStringLiteral("rowid"))) {
    readInt(QStringLiteral("rowid"), [this](qint64 v) { setRowid(v); });
  } else if (it != row.cend()) {
    failed << QStringLiteral("idx");
  }
  if (const auto it = row.constFind(QStringLiteral("flagx")); it != row.cend() && isNumberVariant(*it)) {
    setLocalflags(it->toLongLong());
  }
  readInt(QStringLiteral("threadid"), [this](qint64 v) { setThreadid(v); });
  if (const auto it = row.constFind(QStringLiteral("senderDate")); it != row.cend()) {
    if (const auto seconds = realColumn(*it)) {
      // The column holds seconds with a fraction, the field whole milliseconds: 1.5 becomes 1500,
      // and anything finer is cut off.
      setSenderDateMSecs(qint64(*seconds * 1000.0));
    } else {
      failed << QStringLiteral("senderDate");
    }
  }
  readInt(QStringLiteral("senderMailInt"), [this](qint64 v) { setSenderMailInt(v); });
  readInt(QStringLiteral("excerptLoaded"), [this](qint64 v) { setExcerptLoaded(v); });
  readInt(QStringLiteral("attachmentscount"), [this](qint64 v) { setAttachmentCount(v); });
  if (const auto it = row.constFind(QStringLiteral("uidfolderid")); it != row.cend()) {
    // The type is tested first, so a value that is not a byte array is reported without being
    // parsed. On failure the map stays as it was.
    const bool read = it->typeId() == QMetaType::QByteArray && LoadFolderUidsArchive(it->toByteArray());
    if (!read) failed << QStringLiteral("uidfolderid");
  }
  return failed;
}

// Values that are missing leave their key out, so readers must expect gaps; only date and isUnread
// are certain to be there. The date goes out in seconds, 1500 ms as 1.5.
QVariantMap LightModel::jsonMessage(qint64 theme) {
  QVariantMap out;
  if (const AddressPtr sender = addr()) out.insert(QStringLiteral("from"), sender->addressName());
  if (const auto s = subject(); s) out.insert(QStringLiteral("subject"), *s);
  if (const AccountPtr account = acc(); account && !account->mail().isEmpty()) {
    out.insert(QStringLiteral("account"), account->mail());
  }
  if (const QString id = messageId(); !id.isEmpty()) out.insert(QStringLiteral("messageId"), id);
  out.insert(QStringLiteral("date"), double(senderDate().toMSecsSinceEpoch()) / 1000.0);
  out.insert(QStringLiteral("isUnread"), isUnread());
  if (auto contacts = ModelServices::get().contacts) {
    if (const auto icon = contacts->GetIconForMessageCached(shared_from_this(), theme); icon && !icon->isNull()) {
      // PNG: the one picture format every reader of these files takes, small at this size.
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      if (RoundedImage(*icon, 34, 18).save(&buffer, "PNG") && !png.isEmpty()) {
        // Base64 is plain ASCII, so the Latin-1 conversion loses nothing. When the picture cannot
        // be encoded the key is left out.
        out.insert(QStringLiteral("avatar"), QString::fromLatin1(quill::base64EncodeData(png)));
      }
    }
  }
  return out;
}

QString LightModel::description() {
  const AccountPtr account = acc();
  // The offset is literal text in the format, so the date must be turned to UTC first or the label
  // would be untrue.
  const QString date = senderDate().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
  return QStringLiteral("%1] %2 %3 %4")
      .arg(rowid())
      .arg(quill::Crop(subjectString(), 15), account ? account->description() : QStringLiteral("(null)"), date);
}

QString LightModel::urlformessage() {
  const AccountPtr account = acc();
  // Both values go in with one arg call. Percent-encoded text can hold sequences such as %2B,
  // which a second, chained call would take for the place marker %2.
  return QStringLiteral("skylark://message?mail=%1&messageid=%2")
      .arg(quill::urlEncoded(account ? account->mail() : QString()), quill::urlEncoded(messageId()));
}

QString LightModel::hrefformessage() {
  // Both go into markup, so neither may carry its own.
  return QStringLiteral("<a href=\"%1\">%2</a>")
      .arg(urlformessage().toHtmlEscaped(), subject().value_or(QString()).toHtmlEscaped());
}

// Identity is the row id, the account's row id and the local mark, not the content. A missing
// account counts as 0, and two records still at row id 0 with the same account and mark compare
// equal.
bool LightModel::isEqualToModel(const LightModel& other) const {
  if (this == &other) return true;
  if (isLocal() != other.isLocal() || rowid() != other.rowid()) return false;
  const AccountPtr a = acc();
  const AccountPtr b = other.acc();
  return (a ? a->rowid() : 0) == (b ? b->rowid() : 0);
}

// Must use the same three values as isEqualToModel. All can change, so a record whose row id,
// account or local mark is set while it sits in a hashed container can no longer be found there.
std::size_t LightModel::hash() const {
  const AccountPtr a = acc();
  return qHashMulti(0, rowid(), a ? a->rowid() : 0, isLocal());
}

void LightModel::set_folderUids(const std::shared_ptr<FolderUidDictionary>& map) {
  if (!map) {
    // No map at all, as a separator has.
    ClearFolderEntries();
    setState(kNoMap, true);
    return;
  }
  FolderEntries entries;
  {
    const FolderUidMap content = map->content();
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
      // Null values are skipped, and uid and flags are copied, so later changes to the given map
      // do not reach the record. An empty map gives an empty list of entries, unlike null.
      if (it.value()) entries.push_back({it.key(), it.value()->uid(), it.value()->flags()});
    }
  }
  SetFolderEntries(std::move(entries));
}

std::shared_ptr<skylark::LightMiniModel> LightModel::LightMiniModel() {
  // The namespace is spelled out because inside this class the plain name means the method.
  return skylark::LightMiniModel::initWithLightModel(*this);
}

// Names may hold spaces themselves, so the result cannot be split back: "a.pdf" and "b c.txt" give
// "a.pdf b c.txt".
QString LightModel::attachmentString() {
  QStringList names;
  for (const AttachmentPtr& a : attachments()) {
    if (a) names << a->fileName();
  }
  return quill::Trim(names.join(QLatin1Char(' ')));
}

// Answers false without a builder; otherwise the builder extends this same record in place.
bool LightModel::ReloadBodyData(const QByteArray& data, qint64 cryptoSign, const QStringList& mimetoRemove) {
  auto builder = ModelServices::get().details;
  return builder && builder->Extend(data, shared_from_this(), cryptoSign, mimetoRemove);
}

}  // namespace skylark
