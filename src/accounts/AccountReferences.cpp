// Account references and sending identities.
#include "accounts/AccountReferences.h"

#include <mutex>

#include "accounts/AccountDirectory.h"
#include "platform/foundation/ArchiveRegistry.h"

namespace skylark {

// Turns stored addresses and keys back into live accounts and sending identities. AccountMiniModel
// holds just an address and asks AccountDirectory at each use, whereas AccountNameMail holds
// shared pointers to the account and alias it was made from. GetAccountNameModelForKey strips the
// alias mark and tries the aliases, then falls back on GetAccountNameModelForMail. Lookups that
// find nothing return null or nullopt.
std::shared_ptr<AccountMiniModel> AccountMiniModel::initWithCoder(ArchiveReader& coder) {
  return std::make_shared<AccountMiniModel>(coder.decodeString("mail"));
}

void AccountMiniModel::registerArchiveClass() {
  static std::once_flag once;
  // The flag makes repeated and concurrent calls register the class a single time.
  std::call_once(once, [] { ArchiveRegistry::shared().registerClass<AccountMiniModel>(kClassName); });
}

AccountModelPtr AccountMiniModel::accountModel() const {
  auto registry = AccountDirectory::shared();
  return registry ? registry->GetModelForMail(mail_) : nullptr;
}

bool AccountMiniModel::isEqualToAccountMiniModel(const AccountMiniModel& other) const {
  if (&other == this) return true;
  // Two references without an address are unequal unless they are the same object, so blank
  // references do not match each other.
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

// The owner is not checked: with a null one the identity still carries the alias's data, and
// provider() then yields something just when the alias has its own server.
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
  // customSmtp alone is not enough; an alias marked so but without a provider falls through to the
  // account's.
  if (isAlias && alias && alias->customSmtp && alias->provider) return alias->provider;
  return acc ? acc->provider() : nullptr;
}

std::optional<AccountNameMail> GetAccountNameModelForMail(const AccountModelPtr& account, const QString& mail) {
  if (!account) return std::nullopt;
  // The account is tested before its aliases, so an alias with the same address is not reachable
  // here.
  if (account->mail().toLower() == mail.toLower()) return AccountNameMail::AccountNameMailForObj(account);
  for (const AliasPtr& alias : account->aliascontrollerx().GetArray()) {
    if (alias->mail.toLower() == mail.toLower()) return AccountNameMail::AccountNameMailForObj(alias, account);
  }
  return std::nullopt;
}

namespace {
// No address holds a blank unquoted, and the stored addresses are trimmed.
const QString kAliasMark = QStringLiteral("alias ");
}  // namespace

QString IdentityKey(const QString& mail, bool isAlias) { return isAlias ? kAliasMark + mail : mail; }

QString IdentityKeyMail(const QString& key, bool* isAlias) {
  // The match is exact, blank included. A key of "alias " followed by an address loses its first 6
  // characters; other keys are returned whole.
  const bool alias = key.startsWith(kAliasMark);
  if (isAlias) *isAlias = alias;
  return alias ? key.mid(kAliasMark.size()) : key;
}

std::optional<AccountNameMail> GetAccountNameModelForKey(const AccountModelPtr& account, const QString& key) {
  if (!account) return std::nullopt;
  bool alias = false;
  const QString mail = IdentityKeyMail(key, &alias);
  // Searching the aliases first is what tells an alias from an account of equal address. If none
  // matches, the plain lookup below still tries the account.
  if (alias)
    for (const AliasPtr& a : account->aliascontrollerx().GetArray())
      if (a && a->mail.compare(mail, Qt::CaseInsensitive) == 0) return AccountNameMail::AccountNameMailForObj(a, account);
  return GetAccountNameModelForMail(account, mail);
}

}  // namespace skylark
