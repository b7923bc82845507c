// Registration in its safe order; see the header.
#include "settings/setup/AccountRegistration.h"

#include <QDir>
#include <QFileInfo>

#include "accounts/AccountsController.h"

namespace skylark {

AccountRegistration::Starter AccountRegistration::defaultStarter() {
  return [](const AccountModelPtr& account) { account->LoadAccountAndConnection(); };
}

Error AccountRegistration::refusal(const AccountsController& registry, const AccountModel& account) {
  const QString mail = account.mail();
  if (!AccountModel::isValidAddress(mail)) return Error(kSkylarkErrorDomain, 1, QStringLiteral("Not a usable address"));
  if (registry.GetModelForMail(mail))
    return Error(kSkylarkErrorDomain, 2, QStringLiteral("An account with this address exists"));
  const QString path = account.calculateAccountPath();
  for (const AccountModelPtr& a : registry.content()) {
    if (!a->isAll() && a->calculateAccountPath().compare(path, Qt::CaseInsensitive) == 0)
      return Error(kSkylarkErrorDomain, 3, QStringLiteral("Another account uses this folder"));
  }
  return {};
}

Registration AccountRegistration::registerAccount(AccountsController& registry, const AccountModelPtr& account,
                                                  const Starter& start, const Starter& prepare) {
  Registration r;
  if (!account) {
    r.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("No account"));
    return r;
  }
  if (Error e = refusal(registry, *account)) {
    r.error = e;
    return r;
  }
  const QString path = account->calculateAccountPath();
  const bool folderExisted = QFileInfo::exists(path);
  if (!account->CreateAccount()) {
    r.error = Error(kSkylarkErrorDomain, 4, QStringLiteral("The account cannot be completed"));
    return r;
  }
  if (prepare) prepare(account);
  if (!registry.AddModel(account)) {
    r.error = registry.lastError();
    // Another registration got there first: the folder made for this one only goes.
    if (!folderExisted && !path.isEmpty()) QDir(path).removeRecursively();
    return r;
  }
  r.passwordError = registry.lastPasswordError();
  r.account = account;
  if (start) start(account);
  return r;
}

}  // namespace skylark
