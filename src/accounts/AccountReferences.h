// Naming an account without holding it: a reference by address that rules keep and resolve
// through the registry each time, and the sending identity (address, name, account, alias) that
// the composer and the send path use.
#pragma once

#include <QString>

#include <memory>

#include "accounts/AccountModel.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveWriter.h"

namespace skylark {

class AccountMiniModel final : public Archivable {
 public:
  static inline const QString kClassName = QStringLiteral("AccountMiniModel");
  explicit AccountMiniModel(QString mail = {}) : mail_(std::move(mail)) {}
  static std::shared_ptr<AccountMiniModel> initWithAccountModel(const AccountModel& account) {
    return std::make_shared<AccountMiniModel>(account.mail());
  }
  static std::shared_ptr<AccountMiniModel> initWithCoder(ArchiveReader& coder);
  static void registerArchiveClass();

  QString mail() const { return mail_; }
  // The registered account of that address (letter case ignored); null when there is none.
  AccountModelPtr accountModel() const;
  // Same object, or both with an address and equal ignoring case.
  bool isEqualToAccountMiniModel(const AccountMiniModel& other) const;
  QString description() const { return QStringLiteral("Accmm %1").arg(mail_); }

  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override { coder.encode("mail", mail_); }

 private:
  QString mail_;
};

struct AccountNameMail {
  QString name = QStringLiteral("");
  QString mail = QStringLiteral("");
  bool copySent = false;
  AccountModelPtr acc;
  bool isSmtp = false;
  bool isAlias = false;
  AliasPtr alias;

  static std::optional<AccountNameMail> AccountNameMailForObj(const AccountModelPtr& account);
  static std::optional<AccountNameMail> AccountNameMailForObj(const AliasPtr& alias, const AccountModelPtr& owner);
  // The settings the message is sent with: the alias's own SMTP server, else the account's.
  ProviderPtr provider() const;
  QString description() const { return QStringLiteral("AccountNameMail %1").arg(mail); }
};

// The identity of an address of the account: the account itself, else one of its aliases.
std::optional<AccountNameMail> GetAccountNameModelForMail(const AccountModelPtr& account, const QString& mail);

// What a stored message keeps of its identity: the address, marked when the identity is an
// alias, so that an alias sharing its account's address is found as itself again (the address
// alone finds the account first).
QString IdentityKey(const QString& mail, bool isAlias);
inline QString IdentityKey(const AccountNameMail& identity) { return IdentityKey(identity.mail, identity.isAlias); }
// The address a key keeps, and whether it names an alias.
QString IdentityKeyMail(const QString& key, bool* isAlias = nullptr);
// The identity of a key: an alias key finds the account's alias of that address first, then
// (an alias since removed) the account's own identity of that address; a plain address as
// GetAccountNameModelForMail.
std::optional<AccountNameMail> GetAccountNameModelForKey(const AccountModelPtr& account, const QString& key);

}  // namespace skylark
