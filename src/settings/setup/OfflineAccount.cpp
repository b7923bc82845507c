// Offline accounts from the local provider's row.
#include "settings/setup/OfflineAccount.h"

#include "accounts/AccountsController.h"
#include "accounts/ProviderController.h"
#include "core/QuillString.h"

#ifndef SKYLARK_LOCAL_DOMAIN
#define SKYLARK_LOCAL_DOMAIN "offline.skylark"
#endif

namespace skylark {

QString OfflineAccount::localDomain() { return QStringLiteral(SKYLARK_LOCAL_DOMAIN); }

OfflineAccount::Request OfflineAccount::check(const AccountsController& registry, const QString& name,
                                              const QString& description) {
  Request r;
  const QString trimmed = quill::Trim(name);
  if (trimmed.isEmpty()) return r;
  // A copy of the table's row: the table itself stays as it is for the next account.
  ProviderPtr p = ProviderController::shared().GetProviderModelForKey(300);
  if (!p) p = ProviderModel::init();
  p->setKeyProvider(300);
  const QString mail = trimmed + QLatin1Char('@') + localDomain();
  p->setUserName(trimmed);
  p->setMail(mail);
  p->setDescriptionName(quill::Trim(description));
  // Nothing is ever sent anywhere; the fields are filled so the record reads like any other.
  p->setRUser(mail);
  p->setRPswd(mail);
  p->setSUser(mail);
  p->setSPswd(mail);
  if (!AccountModel::isValidAddress(mail)) r.check = Check::Unusable;
  else r.check = registry.GetModelForMail(mail) ? Check::Exists : Check::Ready;
  r.provider = p;
  return r;
}

Registration OfflineAccount::add(AccountsController& registry, const ProviderPtr& provider,
                                 const AccountRegistration::Starter& start) {
  return AccountRegistration::registerAccount(registry, AccountModel::AccountWithCreateUserWithProvider(provider), start);
}

}  // namespace skylark
