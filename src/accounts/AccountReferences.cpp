// Account references and sending identities.
#include "accounts/AccountReferences.h"

#include <mutex>

#include "accounts/AccountDirectory.h"
#include "platform/foundation/ArchiveRegistry.h"

namespace skylark {

std::shared_ptr<AccountMiniModel> AccountMiniModel::initWithCoder(ArchiveReader& coder) {
  return std::make_shared<AccountMiniModel>(coder.decodeString("mail"));
}

void AccountMiniModel::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] { ArchiveRegistry::shared().registerClass<AccountMiniModel>(kClassName); });
}

AccountModelPtr AccountMiniModel::accountModel() const {
  auto registry = AccountDirectory::shared();
  return registry ? registry->GetModelForMail(mail_) : nullptr;
}

bool AccountMiniModel::isEqualToAccountMiniModel(const AccountMiniModel& other) const {
  if (&other == this) return true;
  if (mail_.isEmpty() || other.mail_.isEmpty()) return false;
  return mail_.toLower() == other.mail_.toLower();
}

std::optional<AccountNameMail> AccountNameMail::AccountNameMailForObj(const AccountModelPtr& account) {
  if (!account) return std::nullopt;
  AccountNameMail id;
  id.mail = account->mail();
  id.name = account->provider() ? account->provider()->userName() : QString(QLatin1String(""));
  id.copySent = account->settings().copySent;
  id.acc = account;
  return id;
}

std::optional<AccountNameMail> AccountNameMail::AccountNameMailForObj(const AliasPtr& alias, const AccountModelPtr& owner) {
  if (!alias) return std::nullopt;
  AccountNameMail id;
  id.mail = alias->mail;
  id.name = alias->name;
  id.copySent = alias->copySent;
  id.acc = owner;
  id.isSmtp = alias->customSmtp;
  id.alias = alias;
  id.isAlias = true;
  return id;
}

ProviderPtr AccountNameMail::provider() const {
  if (isAlias && alias && alias->customSmtp && alias->provider) return alias->provider;
  return acc ? acc->provider() : nullptr;
}

std::optional<AccountNameMail> GetAccountNameModelForMail(const AccountModelPtr& account, const QString& mail) {
  if (!account) return std::nullopt;
  if (account->mail().toLower() == mail.toLower()) return AccountNameMail::AccountNameMailForObj(account);
  for (const AliasPtr& alias : account->aliascontrollerx().GetArray()) {
    if (alias->mail.toLower() == mail.toLower()) return AccountNameMail::AccountNameMailForObj(alias, account);
  }
  return std::nullopt;
}

}  // namespace skylark
