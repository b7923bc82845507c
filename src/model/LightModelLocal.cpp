// Local message records (drafts, outbox, sent copies): making one for an account, reading it
// from its row of the outbox table, completing it from the row's archive, and that archive.
#include <QTimeZone>

#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/ColumnValues.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {

namespace {

// A local message is kept in an outbox row: plain columns for the light fields and a keyed archive
// in the infox column for the rest. CreateLocal makes the record and its row, LoadLightLocal reads
// the columns, and LoadFullLocal reads them again and then unpacks the archive. ExtendLocal does
// that full load on demand from the outbox. DataLocal writes the archive, so its key names and
// value types have to agree with what LoadFullLocal reads, or a field is lost on reload.
std::optional<qint64> intValue(const QVariantMap& row, const char* key) {
  const auto it = row.constFind(QLatin1String(key));
  if (it == row.cend()) return std::nullopt;
  return integerColumn(*it);
}

// Null addresses are skipped. An empty list still becomes an empty array, so it reads back as an
// empty list and not as an unset field.
ArchiveValue addressList(const QList<AddressPtr>& list) {
  QList<ArchiveValue> items;
  for (const AddressPtr& a : list) {
    if (a) items << ArchiveValue(a);
  }
  return ArchiveValue::array(items);
}

ArchiveValue stringList(const QStringList& list) {
  QList<ArchiveValue> items;
  for (const QString& s : list) items << ArchiveValue(s);
  return ArchiveValue::array(items);
}

// No value means the key is missing or isn't a list. Items that are not addresses are dropped one
// by one, without failing the rest.
std::optional<QList<AddressPtr>> readAddresses(const ArchiveDictionary& root, const char* key) {
  const ArchiveValue* v = root.find(ArchiveValue(key));
  if (!v || !v->items()) return std::nullopt;
  QList<AddressPtr> out;
  for (const ArchiveValue& item : *v->items()) {
    if (auto a = item.objectAs<AddressModel>()) out << a;
  }
  return out;
}

std::optional<QStringList> readStrings(const ArchiveDictionary& root, const char* key) {
  const ArchiveValue* v = root.find(ArchiveValue(key));
  if (!v || !v->items()) return std::nullopt;
  QStringList out;
  for (const ArchiveValue& item : *v->items()) {
    if (item.type() == ArchiveValue::Type::String) out << item.toString();
  }
  return out;
}

std::optional<QString> readString(const ArchiveDictionary& root, const char* key) {
  const ArchiveValue* v = root.find(ArchiveValue(key));
  if (!v || v->type() != ArchiveValue::Type::String) return std::nullopt;
  return v->toString();
}

// Makes the model classes known to the archiver; it has to run before archiving or unarchiving, so
// both LoadFullLocal and DataLocal call it first.
void registerLocalArchiving() {
  UidFlags::registerArchiving();
  AddressModel::registerArchiving();
  AttachmentModel::registerArchiving();
}

}  // namespace

// The order matters: the row must exist before the drafts entry is made, because that entry uses
// the new row id as its uid. Returns null if there is no outbox or the row can't be made. A null
// account is accepted, and the record then gets no drafts folder.
LightModelPtr LightModel::CreateLocal(const AccountPtr& account) {
  LightModelPtr lm = initVoid();
  if (!lm) return nullptr;
  auto outbox = ModelServices::get().outbox;
  if (!outbox) return nullptr;
  lm->setAcc(account);
  const DetailPtr detail = lm->_realExt();
  lm->setIsLocal(true);
  // A new record has nothing further to fetch, so it counts as fully loaded from the start.
  detail->fullLoaded = true;
  lm->setExcerptLoaded(1);
  // Without its row the record would carry a row id that names nothing (or another message).
  if (!outbox->AddLocal(lm) || lm->rowid() <= 0) {
    SystemLog(kLogWordError, QStringLiteral("CreateLocal Error"));
    return nullptr;
  }
  if (account) {
    if (const FolderPtr drafts = account->GetStandardFolder(kFolderLocalDrafts)) {
      if (auto map = lm->_folderUids()) map->setObject(UidFlags::make(lm->rowid(), kFlagSeen), drafts->rowid());
    }
  }
  // The drafts entry was added after the row was created, so the record is handed to the outbox
  // once more.
  outbox->UpdateLocal(lm);
  outbox->UpdateLocalSending({lm}, 0);
  return lm;
}

LightModelPtr LightModel::initLocal(const QVariantMap& row) {
  LightModelPtr lm = initVoid();
  if (lm) lm->LoadLightLocal(row);
  return lm;
}

// A column missing from the row leaves its field as it was, so a partial row can be applied to a
// record that already holds values.
void LightModel::LoadLightLocal(const QVariantMap& row) {
  const DetailPtr detail = extReal();
  // A row that has idx never falls back to rowid, even when idx holds no readable integer.
  if (row.contains(QStringLiteral("idx"))) {
    if (auto v = intValue(row, "idx")) setRowid(*v);
  } else if (auto v = intValue(row, "rowid")) {
    setRowid(*v);
  }
  if (auto v = intValue(row, "sendingStatus")) detail->sendingStatus = *v;
  if (const auto it = row.constFind(QStringLiteral("flagx")); it != row.cend() && isNumberVariant(*it)) setLocalflags(it->toLongLong());
  if (auto v = intValue(row, "threadid")) setThreadid(*v);
  if (row.contains(QStringLiteral("accRowId"))) {
    const qint64 accRowId = intValue(row, "accRowId").value_or(0);
    const ModelServices services = ModelServices::get();
    // An id of 0, or one that can't be read, keeps the current account, whereas a positive id that
    // finds no account clears it. The sender below is looked up from whichever account results.
    if (accRowId > 0) setAcc(services.application ? services.application->GetModelForIdAll(accRowId) : nullptr);
    const AccountPtr account = acc();
    AddressPtr sender = (services.contacts && account) ? services.contacts->AddressForMailDb(account->mail()) : nullptr;
    if (!sender) sender = AddressModel::initWithMailName(QStringLiteral("none"), QStringLiteral("none"));
    detail->addr.set(sender);
  }
  if (const auto it = row.constFind(QStringLiteral("senderDate")); it != row.cend()) {
    // The column holds seconds with a fraction and the record holds whole milliseconds:
    // 1700000000.25 becomes 1700000000250, and anything finer is cut off.
    if (const auto seconds = realColumn(*it)) setSenderDateMSecs(qint64(*seconds * 1000.0));
  }
  if (const auto it = row.constFind(QStringLiteral("uidfolderid")); it != row.cend() && it->typeId() == QMetaType::QByteArray) {
    Error error;
    // The entries are replaced only after the archive has been read without error, so a damaged
    // one is logged and the current folder map stays.
    if (!LoadFolderUidsArchive(it->toByteArray(), &error)) {
      SystemLog(kLogWordError, QStringLiteral("LoadLightLocal uidfolderid %1").arg(error.description));
    }
  }
  if (const auto it = row.constFind(QStringLiteral("signId")); it != row.cend() && !it->isNull()) detail->signId.set(it->toString());
  if (auto v = intValue(row, "attachmentscount")) setAttachmentCount(*v);
  if (const auto it = row.constFind(QStringLiteral("messageId")); it != row.cend() && !it->isNull()) {
    // An id the record already has wins over the column, unlike uniqueIdxExch below, which the row
    // overwrites.
    if (detail->messageId.get().isEmpty()) detail->messageId.set(it->toString());
  }
  if (const auto it = row.constFind(QStringLiteral("uniqueIdxExch")); it != row.cend() && !it->isNull()) {
    detail->uniqueIdxExch.set(it->toString());
  }
  if (auto v = intValue(row, "appendedDraft")) detail->appendedDraft = *v;
  if (auto v = intValue(row, "appendedPostSend")) detail->appendedPostSend = *v;
  if (auto v = intValue(row, "uidDraft")) detail->uidDraft = *v;
  if (auto v = intValue(row, "uidPostSend")) detail->uidPostSend = *v;
}

// Both LoadFullLocal and DataLocal walk this list, so a name added here is saved and restored
// together. The names share one dictionary with the fixed keys such as "subject" and must differ
// from them.
const QStringList LightModel::kDraftKeys = {QStringLiteral("pendingTo"), QStringLiteral("pendingCc"), QStringLiteral("pendingBcc"),
                                           QStringLiteral("signatureId"), QStringLiteral("textOnly"), QStringLiteral("attachmentPaths"),
                                           QStringLiteral("identityAlias")};

void LightModel::LoadFullLocal(const QVariantMap& row) {
  LoadLightLocal(row);
  const auto infox = row.constFind(QStringLiteral("infox"));
  // Without an archive the record keeps just its column values and is not marked fully loaded.
  if (infox == row.cend() || infox->typeId() != QMetaType::QByteArray) return;
  registerLocalArchiving();
  const Unarchived u = KeyedArchive::unarchive(infox->toByteArray());
  // A decoding error is logged, while a valid archive whose top value is not a dictionary is
  // passed over silently. Both leave the record as LoadLightLocal left it.
  if (!u.ok() || !u.value.entries()) {
    if (!u.ok()) SystemLog(kLogWordError, QStringLiteral("LoadFullLocal infox %1").arg(u.error.description));
    return;
  }
  const ArchiveDictionary& root = *u.value.entries();
  const DetailPtr detail = extReal();
  detail->fullLoaded = true;
  // From here on fields are replaced, not merged: a key absent from the archive clears its field,
  // even if the record held a value before.
  detail->_subject.set(readString(root, "subject"));
  detail->_excerpt.set(readString(root, "excerpt"));
  const ArchiveValue* addr = root.find(ArchiveValue("addr"));
  detail->addr.set(addr ? addr->objectAs<AddressModel>() : nullptr);
  detail->to.set(readAddresses(root, "to"));
  detail->cc.set(readAddresses(root, "cc"));
  detail->bcc.set(readAddresses(root, "bcc"));
  detail->replyTo.set(readAddresses(root, "replyTo"));
  detail->reference.set(readStrings(root, "reference"));
  detail->inReplyTo.set(readStrings(root, "inReplyTo"));
  if (const ArchiveValue* list = root.find(ArchiveValue("attachments")); list && list->items()) {
    QList<AttachmentPtr> attachments;
    for (const ArchiveValue& item : *list->items()) {
      if (auto a = item.objectAs<AttachmentModel>()) {
        // The archived attachment is tied to this record again before it is published in the list.
        // This needs the record to be owned by a shared_ptr already.
        a->setLm(shared_from_this());
        attachments << a;
      }
    }
    detail->attachments.set(attachments);
  } else {
    // No list in the archive means the attachments are unset, which is kept apart from a message
    // known to have none.
    detail->attachments.set(std::nullopt);
  }
  detail->htmlBody.set(readString(root, "htmlBody"));
  detail->plainBody.set(readString(root, "plainBody"));
  const ArchiveValue* isLocal = root.find(ArchiveValue("isLocal"));
  // A missing key counts as not local. The setter updates the flag in the record as well as the
  // copy in its detail.
  setIsLocal(isLocal && isLocal->toBool());
  const ArchiveValue* composerType = root.find(ArchiveValue("composer_type"));
  detail->composer_type = composerType ? composerType->toInt64() : 0;
  const ArchiveValue* replied = root.find(ArchiveValue("repliedByRowid"));
  detail->repliedByRowid = replied ? replied->toInt64() : 0;
  const ArchiveValue* priority = root.find(ArchiveValue("xPriority"));
  // DataLocal leaves out a priority of 0, so a missing key restores exactly that.
  detail->xPriority = priority ? priority->toInt64() : 0;
  QVariantMap draft;
  for (const QString& key : kDraftKeys) {
    const QByteArray name = key.toLatin1();
    const ArchiveValue* v = root.find(ArchiveValue(name.constData()));
    if (!v) continue;
    // The stored type decides the restored one: text stays text, an array becomes a string list,
    // and anything else is read as a bool. Keys that were not saved stay absent from the map.
    if (v->type() == ArchiveValue::Type::String) draft.insert(key, v->toString());
    else if (v->items()) draft.insert(key, readStrings(root, name.constData()).value_or(QStringList()));
    else draft.insert(key, v->toBool());
  }
  detail->draftKeys.set(draft);
  // Cleared first so that no link from an earlier load remains when there is no answered message
  // or no account to find it through. The link is weak and doesn't keep the answered message
  // alive.
  detail->replyModel.set(std::weak_ptr<LightModel>());
  if (detail->repliedByRowid.load() > 0) {
    if (const AccountPtr account = acc()) detail->replyModel.set(account->LightMessageForRowId(detail->repliedByRowid.load()));
  }
}

void LightModel::ExtendLocal() {
  auto outbox = ModelServices::get().outbox;
  if (!outbox) return;
  // A row drawn from memory never reads the outbox's file: it is drawn again once a worker has.
  if (DetailsFromMemory::inForce()) {
    DetailsFromMemory::noteMissed();
    return;
  }
  // This applies the row's columns again along with the archive, so values in memory give way to
  // the stored ones. If the outbox returns no row, the record is unchanged.
  if (const auto row = outbox->ExtendLocal(*this)) LoadFullLocal(*row);
}

// Unset optional fields are left out rather than written as empty, which lets LoadFullLocal tell
// an unset field from an empty one.
QByteArray LightModel::DataLocal() {
  registerLocalArchiving();
  const DetailPtr detail = extReal();
  ArchiveDictionary root;
  if (const auto v = detail->signId.get()) root.append(ArchiveValue("signId"), ArchiveValue(*v));
  root.append(ArchiveValue("isLocal"), ArchiveValue(isLocal()));
  if (const auto v = detail->_subject.get()) root.append(ArchiveValue("subject"), ArchiveValue(*v));
  if (const auto v = detail->_excerpt.get()) root.append(ArchiveValue("excerpt"), ArchiveValue(*v));
  if (const AddressPtr v = detail->addr.get()) root.append(ArchiveValue("addr"), ArchiveValue(v));
  if (const auto v = detail->to.get()) root.append(ArchiveValue("to"), addressList(*v));
  if (const auto v = detail->cc.get()) root.append(ArchiveValue("cc"), addressList(*v));
  if (const auto v = detail->bcc.get()) root.append(ArchiveValue("bcc"), addressList(*v));
  if (const auto v = detail->replyTo.get()) root.append(ArchiveValue("replyTo"), addressList(*v));
  if (const auto v = detail->reference.get()) root.append(ArchiveValue("reference"), stringList(*v));
  if (const auto v = detail->inReplyTo.get()) root.append(ArchiveValue("inReplyTo"), stringList(*v));
  if (const auto v = detail->attachments.get()) {
    QList<ArchiveValue> items;
    for (const AttachmentPtr& a : *v) {
      // Null attachments are skipped, so the archived list can be shorter than the one in memory.
      if (a) items << ArchiveValue(a);
    }
    root.append(ArchiveValue("attachments"), ArchiveValue::array(items));
  }
  if (const auto v = detail->htmlBody.get()) root.append(ArchiveValue("htmlBody"), ArchiveValue(*v));
  if (const auto v = detail->plainBody.get()) root.append(ArchiveValue("plainBody"), ArchiveValue(*v));
  // What a reply draft answers, so that a reloaded reply still marks its original answered.
  root.append(ArchiveValue("composer_type"), ArchiveValue(detail->composer_type.load()));
  root.append(ArchiveValue("repliedByRowid"), ArchiveValue(detail->repliedByRowid.load()));
  if (const qint64 priority = detail->xPriority.load()) root.append(ArchiveValue("xPriority"), ArchiveValue(priority));
  const QVariantMap draft = detail->draftKeys.get();
  for (const QString& key : kDraftKeys) {
    const auto v = draft.constFind(key);
    if (v == draft.cend()) continue;
    const QByteArray name = key.toLatin1();
    // Bools and string lists are tested before the text fallback because the reader goes by stored
    // type: a bool saved as text would come back as the string "true". Other types do go through
    // text, so a number 3 returns as "3".
    if (v->typeId() == QMetaType::Bool) root.append(ArchiveValue(name.constData()), ArchiveValue(v->toBool()));
    else if (v->typeId() == QMetaType::QStringList) root.append(ArchiveValue(name.constData()), stringList(v->toStringList()));
    else root.append(ArchiveValue(name.constData()), ArchiveValue(v->toString()));
  }
  return KeyedArchive::archive(ArchiveValue::dictionary(std::move(root), true));
}

}  // namespace skylark
