// Detail loads of stored messages and their caches.
#include "store/DetailLoader.h"

#include <QFileInfo>

#include "core/LogSink.h"
#include "model/AttachmentModel.h"
#include "store/AccountStore.h"
#include "store/BodyStore.h"
#include "store/StoreArchives.h"
#include "store/StoreSchema.h"

namespace skylark {

namespace {

// Accepts only a text value. A NULL, a blob or a column absent from the row gives nullopt, which
// keeps "nothing stored" apart from a stored empty string.
std::optional<QString> textOf(const QVariant& v) {
  if (v.typeId() == QMetaType::QString) return v.toString();
  return std::nullopt;
}

// Goes by the type SQLite returned and does not parse text, so a stored "5" gives nullopt. A REAL
// is cut toward zero: 2.9 becomes 2 and -2.9 becomes -2.
std::optional<qint64> integerOf(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::LongLong: case QMetaType::Int: case QMetaType::ULongLong: case QMetaType::UInt:
      return v.toLongLong();
    case QMetaType::Double:
      return qint64(v.toDouble());
    default:
      return std::nullopt;
  }
}

QByteArray blobOf(const QVariant& v) {
  return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

}  // namespace

// The databases are not fetched here but from the store at each load, which is why every load
// checks for a null one.
DetailLoader::DetailLoader(const AccountStore& store) : store_(store) {}

// Optional hook, called after a row has been decoded and before the result is offered to the
// cache. Whatever it does to the cache therefore falls between taking the generation and using it.
void DetailLoader::afterRead(qint64 rowid) {
  if (afterRead_) afterRead_(rowid);
}

// Returns nullopt when there is no message database. The table name is put into the text through
// %1, while the row id is bound to the question mark. The counter rises only here and at the body
// and rfc selects, so a cache hit leaves it unchanged.
std::optional<DbRows> DetailLoader::selectMessage(const QString& statement, qint64 rowid) {
  const DbMultiPtr messages = store_.dbMultiMessage();
  if (!messages) return std::nullopt;
  statements_.fetch_add(1);
  return messages->Select(statement.arg(messages->name()), {rowid}, rowid);
}

std::shared_ptr<const PartialDetail> DetailLoader::ExtendPartialMessageForRowid(const LightModel& lm) {
  const qint64 rowid = lm.rowid();
  if (auto cached = partial_.object(rowid)) return cached;
  // Must be taken before the select. A clean of this row during the read can then be told by
  // comparing generations in setObjectIf; taken after the read, the number would hide it and old
  // columns could stay cached.
  const quint64 generation = partial_.generation(rowid);
  const auto rows = selectMessage(QStringLiteral("select senderAddr, subject, excerpt, messageid, repliedByRowid, "
                                                 "forwarded, xPriority from %1 where rowid = ?"),
                                  rowid);
  // A failed or missing read is not cached, so the next call runs the statement again.
  if (!rows || rows->size() != 1) return nullptr;
  const DbRow& row = rows->first();
  auto detail = std::make_shared<PartialDetail>();
  // The sender is handed on as the stored bytes; unlike the address lists of the full detail it is
  // not unarchived here.
  if (const QVariant v = row.value(QStringLiteral("senderAddr")); v.typeId() == QMetaType::QByteArray) {
    detail->senderAddr = v.toByteArray();
  }
  detail->subject = textOf(row.value(QStringLiteral("subject")));
  detail->excerpt = textOf(row.value(QStringLiteral("excerpt")));
  detail->messageid = textOf(row.value(QStringLiteral("messageid")));
  detail->repliedByRowid = integerOf(row.value(QStringLiteral("repliedByRowid")));
  detail->forwarded = integerOf(row.value(QStringLiteral("forwarded")));
  detail->xPriority = integerOf(row.value(QStringLiteral("xPriority")));
  afterRead(rowid);
  partial_.setObjectIf(rowid, detail, generation);
  return detail;
}

// Follows the same steps as the partial load, but answers a missing row with an empty detail
// instead of null. That empty detail stays out of the cache, so a row written later is found by
// the next call.
std::shared_ptr<const FullDetail> DetailLoader::ExtendFullMessageForRowid(const LightModel& lm) {
  const qint64 rowid = lm.rowid();
  if (auto cached = full_.object(rowid)) return cached;
  const quint64 generation = full_.generation(rowid);
  const auto rows = selectMessage(QStringLiteral("select replyTox, tox, ccx, bccx, referencex, inReplyTox, changekey, "
                                                 "meeting, encrypted from %1 where rowid = ?"),
                                  rowid);
  if (!rows || rows->size() != 1) return std::make_shared<FullDetail>();
  const DbRow& row = rows->first();
  auto detail = std::make_shared<FullDetail>();
  // Each column on its own: one that cannot be decoded is left out and the rest still read.
  detail->changekey = textOf(row.value(QStringLiteral("changekey")));
  // integerOf serves only as a type test: a stored 0 passes, since the optional holds a value, and
  // the variant is kept with its own type. Text, blobs and NULL leave the field unset.
  if (const QVariant v = row.value(QStringLiteral("encrypted")); integerOf(v)) detail->encrypted = v;
  // An empty or NULL column leaves the field unset without a log line. Bytes that fail to decode
  // leave it unset too, but are logged with the column's name, which is the only way to tell the
  // two apart.
  auto addresses = [&](const char* column, std::optional<QList<AddressPtr>>& out) {
    const QByteArray bytes = blobOf(row.value(QLatin1String(column)));
    if (bytes.isEmpty()) return;
    out = UnarchiveAddresses(bytes);
    if (!out) SystemLog(kLogWordError, QStringLiteral("ExtendFullMessageForRowid %1 cannot be read").arg(QLatin1String(column)));
  };
  auto strings = [&](const char* column, std::optional<QStringList>& out) {
    const QByteArray bytes = blobOf(row.value(QLatin1String(column)));
    if (bytes.isEmpty()) return;
    out = UnarchiveStrings(bytes);
    if (!out) SystemLog(kLogWordError, QStringLiteral("ExtendFullMessageForRowid %1 cannot be read").arg(QLatin1String(column)));
  };
  addresses("replyTox", detail->replyTox);
  addresses("tox", detail->tox);
  addresses("ccx", detail->ccx);
  addresses("bccx", detail->bccx);
  strings("referencex", detail->referencex);
  strings("inReplyTox", detail->inReplyTox);
  if (const QByteArray bytes = blobOf(row.value(QStringLiteral("meeting"))); !bytes.isEmpty()) {
    detail->meeting = UnarchiveVariant(bytes);
  }
  afterRead(rowid);
  full_.setObjectIf(rowid, detail, generation);
  return detail;
}

std::shared_ptr<const BodyDetail> DetailLoader::ExtendBodiesForRowid(const LightModel& lm) {
  // Tested before the cache, so a model whose excerptLoaded is 0 gets null even if the body of
  // that row is cached.
  if (lm.excerptLoaded() == 0) return nullptr;
  const qint64 rowid = lm.rowid();
  if (auto cached = body_.object(rowid)) return cached;
  const quint64 generation = body_.generation(rowid);
  const DbMultiPtr bodies = store_.dbMultiBody();
  if (!bodies) return nullptr;
  statements_.fetch_add(1);
  const auto rows = bodies->Select(QStringLiteral("select plainbody, htmlBody from %1 where rowid = ?").arg(bodies->name()),
                                    {rowid}, rowid);
  if (!rows || rows->size() != 1) return nullptr;
  const DbRow& row = rows->first();
  auto detail = std::make_shared<BodyDetail>();
  // The engine names the column as the table declares it, whatever the statement's spelling.
  detail->plainBody = textOf(row.contains(QStringLiteral("plainBody")) ? row.value(QStringLiteral("plainBody"))
                                                                        : row.value(QStringLiteral("plainbody")));
  // Needs plainBody filled in first, because ShownHtml works from both texts.
  detail->htmlBody = BodyStore::ShownHtml(detail->plainBody, textOf(row.value(QStringLiteral("htmlBody"))));
  afterRead(rowid);
  body_.setObjectIf(rowid, detail, generation);
  return detail;
}

// Joins the two stored lists, internal first: two internal and one external attachment give three
// entries with the external one last.
DetailLoader::Attachments DetailLoader::AttachmentsFromRow(const DbRow& row, const LightModel& lm) {
  Attachments out;
  // shared_from_this requires that the model is already held by a shared_ptr; one made on the
  // stack would throw std::bad_weak_ptr. The const is cast away because the attachments take a
  // LightModelPtr as owner.
  const LightModelPtr owner = std::const_pointer_cast<LightModel>(lm.shared_from_this());
  for (const char* column : {"attachmentsInternal", "attachmentsExternal"}) {
    const QByteArray bytes = blobOf(row.value(QLatin1String(column)));
    if (bytes.isEmpty()) continue;
    const auto list = UnarchiveAttachments(bytes);
    if (!list) continue;  // a list that cannot be decoded adds nothing
    for (const AttachmentPtr& a : *list) {
      a->setLm(owner);
      out << a;
    }
  }
  return out;
}

// A row without attachments gives an empty list, which is cached like any other. On a hit the list
// is returned as it is, its attachments still set to the model of the call that read them.
std::shared_ptr<const DetailLoader::Attachments> DetailLoader::ExtendAttachmentsMessageForRowid(const LightModel& lm) {
  const qint64 rowid = lm.rowid();
  if (auto cached = attachments_.object(rowid)) return cached;
  const quint64 generation = attachments_.generation(rowid);
  const auto rows = selectMessage(QStringLiteral("select attachmentsInternal, attachmentsExternal from %1 where rowid = ?"), rowid);
  if (!rows || rows->size() != 1) return nullptr;
  auto list = std::make_shared<const Attachments>(AttachmentsFromRow(rows->first(), lm));
  afterRead(rowid);
  attachments_.setObjectIf(rowid, list, generation);
  return list;
}

// Not cached: each call reads the source again. The row is found by the column idx, not by rowid
// as in the message and body tables.
std::optional<QByteArray> DetailLoader::ExtendRfcDataForRowid(qint64 rowid) {
  const DbQuillPtr rfc = store_.dbRfc();
  if (!rfc) return std::nullopt;
  statements_.fetch_add(1);
  // No error pointer is passed, so a failed statement shows only as a missing row and ends as
  // nullopt below.
  const DbRows rows = rfc->Select(QStringLiteral("select rfc from %1 where idx = ?").arg(rfc->name()), {rowid});
  if (rows.size() != 1) return std::nullopt;
  const QVariant v = rows.first().value(QStringLiteral("rfc"));
  if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
  // A source stored as text is turned into UTF-8, so callers get bytes whichever way the column
  // was written.
  if (v.typeId() == QMetaType::QString) return v.toString().toUtf8();
  return std::nullopt;
}

// Bytes that are not valid UTF-8 come out as replacement characters. Code that needs the exact
// source, such as a message with 8-bit parts in another charset, has to use ExtendRfcDataForRowid.
std::optional<QString> DetailLoader::ExtendRfcForRowid(qint64 rowid) {
  const auto data = ExtendRfcDataForRowid(rowid);
  if (!data) return std::nullopt;
  return QString::fromUtf8(*data);
}

// Reads addresses and attachments in one statement and neither consults nor fills the caches, so
// the attachments are newly decoded objects on every call. Without exactly one row the result is a
// default Partial.
DetailLoader::Partial DetailLoader::GetPartial(const LightModel& lm) {
  Partial out;
  const auto rows = selectMessage(
      QStringLiteral("select tox, ccx, attachmentsInternal, attachmentsExternal from %1 where rowid = ?"), lm.rowid());
  if (!rows || rows->size() != 1) return out;
  const DbRow& row = rows->first();
  out.attachments = AttachmentsFromRow(row, lm);
  if (const QByteArray b = blobOf(row.value(QStringLiteral("tox"))); !b.isEmpty()) out.tox = UnarchiveAddresses(b);
  if (const QByteArray b = blobOf(row.value(QStringLiteral("ccx"))); !b.isEmpty()) out.ccx = UnarchiveAddresses(b);
  return out;
}

void DetailLoader::CleanPartialFromCache(qint64 rowid) { partial_.remove(rowid); }

// Attachments go as well, since they come from the same message row as the full detail and have a
// cache of their own.
void DetailLoader::CleanFullFromCache(qint64 rowid) {
  full_.remove(rowid);
  attachments_.remove(rowid);
}

// Drops the attachment list too, although it is read from the message row, so the next request
// decodes those columns afresh.
void DetailLoader::CleanBodyFromCache(qint64 rowid) {
  body_.remove(rowid);
  attachments_.remove(rowid);
}

void DetailLoader::CleanAttachemntFromCache(qint64 rowid) { attachments_.remove(rowid); }

void DetailLoader::CleanCaches() {
  partial_.clear();
  full_.clear();
  body_.clear();
  attachments_.clear();
}

// Only the existence of the entry counts, not its content: for "/a" it looks for
// "/a/_advancedsearch_1".
bool DetailLoader::hasAdvancedSearchCheck(const QString& accountPath) {
  return QFileInfo::exists(accountPath + QStringLiteral("/_advancedsearch_1"));
}

}  // namespace skylark
