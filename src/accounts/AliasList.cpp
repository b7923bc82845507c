// Alias records, their export dictionaries and the archived list.
#include "accounts/AliasList.h"

#include "accounts/AccountModel.h"
#include "accounts/RecordValues.h"

namespace skylark {

using records::isNumber;

// The account id comes from the caller because an alias does not hold one; ImportWithDictionary
// does not read it back.
QVariantMap AliasModel::exportDictionary(qint64 accId) const {
  QVariantMap d{{QStringLiteral("accId"), accId},
                {QStringLiteral("idx"), idx},
                {QStringLiteral("defaultSender"), defaultSender},
                {QStringLiteral("defaultReplierPolicy"), defaultReplierPolicy},
                {QStringLiteral("customSmtp"), customSmtp},
                {QStringLiteral("copySent"), copySent},
                {QStringLiteral("autoCcBccSel"), autoCcBccSel},
                {QStringLiteral("name"), name},
                {QStringLiteral("mail"), mail},
                {QStringLiteral("autoCcBcc"), autoCcBcc}};
  // The key is left out when there is no provider, and import then leaves the pointer null.
  if (provider) d.insert(QStringLiteral("provider"), provider->exportDictionary());
  return d;
}

// Only a missing or invalid address rejects the record. Any other field that is absent or of the
// wrong type keeps its default from the struct, so a dictionary without "autoCcBccSel" gives 2.
AliasPtr AliasModel::ImportWithDictionary(const QVariantMap& d) {
  auto a = std::make_shared<AliasModel>();
  a->mail = d.value(QStringLiteral("mail")).typeId() == QMetaType::QString ? d.value(QStringLiteral("mail")).toString() : QString();
  if (!AccountModel::isValidAddress(a->mail)) return nullptr;
  if (d.value(QStringLiteral("name")).typeId() == QMetaType::QString) a->name = d.value(QStringLiteral("name")).toString();
  // Leaves the field untouched when the value is not a number; otherwise 0 is false and anything
  // else true.
  auto flag = [&](const char* key, bool* out) {
    const QVariant v = d.value(QString::fromLatin1(key));
    if (isNumber(v)) *out = v.toLongLong() != 0;
  };
  flag("copySent", &a->copySent);
  flag("customSmtp", &a->customSmtp);
  flag("defaultSender", &a->defaultSender);
  if (isNumber(d.value(QStringLiteral("defaultReplierPolicy"))))
    a->defaultReplierPolicy = d.value(QStringLiteral("defaultReplierPolicy")).toLongLong();
  if (isNumber(d.value(QStringLiteral("autoCcBccSel")))) a->autoCcBccSel = d.value(QStringLiteral("autoCcBccSel")).toULongLong();
  if (isNumber(d.value(QStringLiteral("idx")))) a->idx = d.value(QStringLiteral("idx")).toLongLong();
  const QVariant cc = d.value(QStringLiteral("autoCcBcc"));
  a->autoCcBcc = cc.typeId() == QMetaType::QString ? cc.toString() : QStringLiteral("");
  const QVariant p = d.value(QStringLiteral("provider"));
  if (p.typeId() == QMetaType::QVariantMap) a->provider = ProviderModel::ImportWithDictionary(p.toMap());
  return a;
}

// Decodes into a local list and takes the lock only to swap it in, so a failed decode leaves the
// earlier aliases in place. Entries that import refuses are skipped without an error: three
// dictionaries, one with a bad address, load as two aliases.
Error AliasList::LoadAliases(const QByteArray& data) {
  QList<AliasPtr> loaded;
  if (Error e = records::decodeDictionaryList(data, [&](const QVariantMap& d) {
        if (AliasPtr a = AliasModel::ImportWithDictionary(d)) loaded.append(a);
      }))
    return e;
  std::lock_guard l(mutex_);
  aliases_ = loaded;
  return {};
}

QByteArray AliasList::Data() const { return DataOf(snapshot()); }

QByteArray AliasList::DataOf(const QList<AliasModel>& aliases) {
  QList<QVariantMap> list;
  for (const AliasModel& a : aliases) list.append(a.exportDictionary(0));
  return records::encodeDictionaryList(list);
}

// Copies the records under the lock, so later edits of the listed aliases do not reach them. The
// provider pointer is copied too, so both still share one provider object.
QList<AliasModel> AliasList::snapshot() const {
  std::lock_guard l(mutex_);
  QList<AliasModel> copies;
  for (const AliasPtr& a : aliases_) copies.append(*a);
  return copies;
}

// The list is a copy but its pointers are the live records: an edit through them changes what
// Data() stores.
QList<AliasPtr> AliasList::GetArray() const {
  std::lock_guard l(mutex_);
  return aliases_;
}

bool AliasList::AddModel(const AliasPtr& alias, const QString& accountMail, const std::function<bool(const QString&)>& taken) {
  if (!alias || alias->mail.isEmpty()) return false;
  if (alias->mail.compare(accountMail, Qt::CaseInsensitive) == 0) return false;
  // Asked before the lock is taken: the mutex is not recursive, so a callback that looks into this
  // list would otherwise deadlock.
  if (taken && taken(alias->mail)) return false;
  std::lock_guard l(mutex_);
  // The duplicate test and the append share one lock, so two threads cannot both add the same
  // address.
  for (const AliasPtr& a : aliases_) {
    if (a->mail.compare(alias->mail, Qt::CaseInsensitive) == 0) return false;
  }
  aliases_.append(alias);
  return true;
}

AliasPtr AliasList::GetModelForMail(const QString& mail) const {
  std::lock_guard l(mutex_);
  for (const AliasPtr& a : aliases_)
    if (a->mail.compare(mail, Qt::CaseInsensitive) == 0) return a;
  return nullptr;
}

bool AliasList::UpdateModel(const AliasPtr& alias) {
  if (!alias) return false;
  {
    std::lock_guard l(mutex_);
    // Compares pointers, not addresses: a copy of a listed alias gives false. The block ends here
    // to release the mutex, which UniqueDefaultSender locks again.
    if (!aliases_.contains(alias)) return false;
  }
  if (alias->defaultSender) UniqueDefaultSender(alias);
  return true;
}

void AliasList::UniqueDefaultSender(const AliasPtr& alias) {
  std::lock_guard l(mutex_);
  for (const AliasPtr& a : aliases_)
    if (a != alias && a->mail.compare(alias->mail, Qt::CaseInsensitive) != 0) a->defaultSender = false;
}

bool AliasList::RemoveModel(const AliasPtr& alias) {
  if (!alias) return false;
  std::lock_guard l(mutex_);
  // Matching by address lets a copy remove the listed record, and takes out duplicates that
  // LoadAliases let in.
  return aliases_.removeIf([&](const AliasPtr& a) { return a == alias || a->mail.compare(alias->mail, Qt::CaseInsensitive) == 0; }) > 0;
}

void AliasList::clear() {
  std::lock_guard l(mutex_);
  aliases_.clear();
}

}  // namespace skylark
