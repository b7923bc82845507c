// The program's sources of the rules' menus.
#include "rules/model/RuleMenuItem.h"

#include <QDir>
#include <QStandardPaths>

#include "accounts/AccountsController.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundModel.h"

namespace skylark {

RuleMenuSources RuleMenuSources::program(const QString& soundsFolder) {
  RuleMenuSources s;
  s.allAccounts = [] {
    const auto registry = AccountsController::shared();
    return registry ? registry->AllAccounts() : QList<AccountModelPtr>{};
  };
  s.realAccounts = [] {
    const auto registry = AccountsController::shared();
    return registry ? registry->RealAccountsWithLocal() : QList<AccountModelPtr>{};
  };
  s.accountForMail = [](const QString& mail) -> AccountModelPtr {
    const auto registry = AccountsController::shared();
    return registry ? registry->GetModelForMail(mail) : nullptr;
  };
  // The address store is not built: no contact groups to offer.
  s.groups = [] { return QList<std::shared_ptr<GroupModel>>{}; };
  s.customSounds = [soundsFolder] {
    QList<CustomSoundPtr> sounds;
    if (soundsFolder.isEmpty()) return sounds;
    const QDir folder(soundsFolder);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) sounds << CustomSoundModel::initWithPath(folder.filePath(name));
    return sounds;
  };
  s.scripts = [] { return QList<std::shared_ptr<AppleScriptModel>>{}; };
  s.downloadsFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); };
  return s;
}

}  // namespace skylark
