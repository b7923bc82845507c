// The program's sources of the rules' menus.
#include "rules/model/RuleMenuItem.h"

#include <QStandardPaths>

#include "accounts/AccountsController.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundModel.h"

namespace skylark {

RuleMenuSources RuleMenuSources::program(std::function<QList<std::shared_ptr<CustomSoundModel>>()> customSounds) {
  RuleMenuSources s;
  // Each account source asks the registry when it is called, not when this object is built, so a
  // menu opened later lists the accounts of that moment. Without a registry the list is empty.
  s.allAccounts = [] {
    const auto registry = AccountsController::shared();
    return registry ? registry->AllAccounts() : QList<AccountModelPtr>{};
  };
  s.realAccounts = [] {
    const auto registry = AccountsController::shared();
    return registry ? registry->RealAccountsWithLocal() : QList<AccountModelPtr>{};
  };
  // Without a registry the answer is null, the same as account() gives when this function is not
  // set.
  s.accountForMail = [](const QString& mail) -> AccountModelPtr {
    const auto registry = AccountsController::shared();
    return registry ? registry->GetModelForMail(mail) : nullptr;
  };
  // The address store is not built: no contact groups to offer.
  s.groups = [] { return QList<std::shared_ptr<GroupModel>>{}; };
  s.customSounds = std::move(customSounds);
  // rulePlugins is not set here, unlike scripts with its empty list. Calling an empty
  // std::function throws, so test it before the call.
  s.scripts = [] { return QList<std::shared_ptr<AppleScriptModel>>{}; };
  s.downloadsFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); };
  return s;
}

}  // namespace skylark
