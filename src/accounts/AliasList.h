// An account's sending aliases, kept as a small list that round-trips the Accounts row's "aliases"
// column: a keyed archive of an array of alias dictionaries.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

#include "accounts/ProviderModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

struct AliasModel {
  QString mail;
  QString name;
  bool copySent = false;
  bool customSmtp = false;
  bool defaultSender = false;
  qint64 defaultReplierPolicy = 0;
  quint64 autoCcBccSel = 2;
  QString autoCcBcc = QStringLiteral("");
  qint64 idx = 0;
  ProviderPtr provider;  // its own SMTP server when customSmtp

  QVariantMap exportDictionary(qint64 accId) const;
  // Null for a dictionary without a valid address.
  static std::shared_ptr<AliasModel> ImportWithDictionary(const QVariantMap& dictionary);
};
using AliasPtr = std::shared_ptr<AliasModel>;

class AliasList {
 public:
  // Decodes the column; an error (and nothing loaded) for bytes that are not such an archive.
  Error LoadAliases(const QByteArray& data);
  QByteArray Data() const;
  // The stored form of copies taken earlier (archived off the main thread).
  static QByteArray DataOf(const QList<AliasModel>& aliases);
  QList<AliasModel> snapshot() const;
  QList<AliasPtr> GetArray() const;
  // Adds the alias in memory unless its address is the account's own (ignoring case), a
  // registered account's (`taken`), or already listed. Stores nothing.
  bool AddModel(const AliasPtr& alias, const QString& accountMail, const std::function<bool(const QString&)>& taken = {});
  // The listed alias with the address (letter case ignored), or null.
  AliasPtr GetModelForMail(const QString& mail) const;
  // The listed alias itself was edited: a default sender becomes the only one. False when it is
  // not listed. Stores nothing.
  bool UpdateModel(const AliasPtr& alias);
  // Clears the default-sender flag of every other alias.
  void UniqueDefaultSender(const AliasPtr& alias);
  // Removes every alias with its address; false when none was listed. Stores nothing.
  bool RemoveModel(const AliasPtr& alias);
  void clear();

 private:
  mutable std::mutex mutex_;
  QList<AliasPtr> aliases_;
};

}  // namespace skylark
