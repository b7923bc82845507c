// Reading and writing the exchange records.
#include "shared/extension_data/ExtensionRecords.h"

#include <QCoreApplication>
#include <QMetaType>

#include <cmath>

namespace skylark {

namespace {

QString text(const QVariantMap& d, const QString& key, const QString& missing) {
  const auto it = d.constFind(key);
  return it == d.constEnd() ? missing : it->toString();
}

QString localized(const char* text) { return QCoreApplication::translate("ExtensionRecords", text); }

// The entries of a list value; false (and a log line under `who`) for a value that is not a list.
bool entries(const QVariantMap& d, const QString& key, const char* who, QVariantList* out) {
  const auto it = d.constFind(key);
  if (it == d.constEnd()) return true;
  if (it->metaType().id() != QMetaType::QVariantList && it->metaType().id() != QMetaType::QStringList) {
    qWarning("%s initWithDictonary %s is not a list", who, qPrintable(key));
    return false;
  }
  *out = it->toList();
  return true;
}

void putIfNotEmpty(QVariantMap& d, const QString& key, const QString& value) {
  if (!value.isEmpty()) d.insert(key, value);
}

}  // namespace

QVariantMap ExtensionAlias::dictionary() const { return {{kMail, mail}, {kName, name}, {kAccount, account}}; }

ExtensionAlias ExtensionAlias::initWithDictonary(const QVariantMap& d) {
  ExtensionAlias a;
  a.mail = text(d, kMail, localized("No Mail"));
  a.name = text(d, kName, QString(""));
  a.account = text(d, kAccount, QString(""));
  return a;
}

QVariantMap ExtensionAccount::dictionary() const {
  QVariantList list;
  for (const ExtensionAlias& a : aliases) list.append(a.dictionary());
  return {{kMail, mail}, {kName, name},       {kType, type},   {kEnabled, enabled},
          {kVersion, version}, {kBunch, bunch}, {kAliases, list}};
}

ExtensionAccount ExtensionAccount::initWithDictonary(const QVariantMap& d) {
  ExtensionAccount a;
  a.mail = text(d, kMail, localized("No Mail"));
  a.name = text(d, kName, QString(""));
  a.type = d.value(kType, 0).toLongLong();
  a.enabled = d.value(kEnabled, false).toBool();
  QVariantList list;
  if (!entries(d, kAliases, "ExtensionAccount", &list)) return a;
  for (const QVariant& entry : list) a.aliases.append(ExtensionAlias::initWithDictonary(entry.toMap()));
  return a;
}

QVariantMap ExtensionAddress::dictionary() const {
  QVariantMap d;
  putIfNotEmpty(d, kMail, mail);
  putIfNotEmpty(d, kFirstName, firstName);
  putIfNotEmpty(d, kLastName, lastName);
  putIfNotEmpty(d, kCompany, company);
  putIfNotEmpty(d, kNickname, nickname);
  if (rank > 0) d.insert(kRank, rank);
  return d;
}

ExtensionAddress ExtensionAddress::initWithDictonary(const QVariantMap& d) {
  ExtensionAddress a;
  a.mail = text(d, kMail, QStringLiteral("No Mail"));
  a.firstName = text(d, kFirstName, QString(""));
  a.lastName = text(d, kLastName, QString(""));
  a.company = text(d, kCompany, QString(""));
  a.nickname = text(d, kNickname, QString(""));
  if (d.contains(kRank)) a.rank = d.value(kRank).toLongLong();
  return a;
}

QVariantMap ExtensionGroup::dictionary() const {
  QVariantList list;
  for (const ExtensionAddress& a : addresses) list.append(a.dictionary());
  return {{kIdx, idx}, {kName, name}, {kAddresses, list}};
}

ExtensionGroup ExtensionGroup::initWithDictonary(const QVariantMap& d) {
  ExtensionGroup g;
  g.idx = text(d, kIdx, QString(""));
  g.name = text(d, kName, localized("No Name"));
  QVariantList list;
  if (!entries(d, kAddresses, "ExtensionGroup", &list)) return g;
  for (const QVariant& entry : list) g.addresses.append(ExtensionAddress::initWithDictonary(entry.toMap()));
  return g;
}

ExtensionMessage ExtensionMessage::initWithDictonary(const QVariantMap& d) {
  ExtensionMessage m;
  m.subject = text(d, kSubject, localized("No subject"));
  m.messageId = text(d, kMessageId, QString(""));
  m.from = text(d, kFrom, QString(""));
  m.account = text(d, kAccount, QString(""));
  m.folderPath = text(d, kFolder, QString(""));
  m.folderStandardId = d.value(kFolderStid, 0).toLongLong();
  m.unread = d.value(kIsUnread, false).toBool();
  const double seconds = d.value(kDate, 0.0).toDouble();
  m.date = std::isfinite(seconds) ? seconds : 0;
  m.avatar = text(d, kAvatar, QString());
  return m;
}

}  // namespace skylark
