#include "app/root/ImporterBuilder.h"

#include <QDir>

#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/logic/ApplicationServices.h"
#include "app/logic/EntryPoints.h"
#include "rules/engine/RuleStorage.h"
#include "backends/pop_local/EditionImport.h"
#include "backends/pop_local/PopAccount.h"
#include "core/LogSink.h"
#include "core/PreferenceModel.h"
#include "settings/setup/AccountImporter.h"

namespace skylark {

namespace {

// Old messages of a local or POP account from another edition: read from the edition's own
// account folder (the layout this program writes; the other one no Linux edition ever wrote),
// on the import run's queue. Attachments refused as outside the edition are named in the log.
class EditionOldMessages final : public OldMessageImport {
 public:
  Error importOldMessages(const AccountModelPtr& account, const ImportableAccount& record, const Progress& progress) override {
    const QString folder = record.acc && record.edition().layout == EditionLayout::second
                               ? EditionAccounts::accountFolder(record.skylarkbundlePath(), EditionLayout::second, *record.acc)
                               : QString();
    if (folder.isEmpty()) return Error(kSkylarkErrorDomain, EditionImport::kNoDatabase, QStringLiteral("No Database found"));
    EditionImportSummary s;
    if (const auto pop = std::dynamic_pointer_cast<PopAccount>(account)) s = EditionImport::importPop(pop, folder, progress);
    else if (account && account->isLocal()) s = EditionImport::importLocal(account, folder, progress);
    else return Error(kSkylarkErrorDomain, 1, QStringLiteral("Only POP and local accounts bring old messages"));
    if (s.error) return s.error;
    SystemLog(s.refused.isEmpty() && s.failed == 0 ? kLogWordDebug : kLogWordError,
              QStringLiteral("Old messages of %1: %2").arg(account->mail(), s.text()));
    return {};
  }
};

// The other editions beside this one, the running data folder left out. The journeys and demos
// point SKYLARK_EDITIONS_HOME at a home of their own; the user's home otherwise.
QList<EditionFolder> otherEditions(const QString& home) {
  QList<EditionFolder> out;
  const QStringList others = ApplicationServices::otherBundleListPaths(home);
  for (const ApplicationServices::Edition& e : ApplicationServices::editions(home))
    if (others.contains(e.dataFolder)) out << EditionFolder{e.identifier, e.displayName, e.dataFolder, EditionLayout::second};
  return out;
}

QString editionsHome() {
  const QString home = qEnvironmentVariable("SKYLARK_EDITIONS_HOME");
  return home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home);
}

}  // namespace

std::shared_ptr<AccountImporter> buildAccountImporter(const std::shared_ptr<AppLogic>& logic, std::function<void()> afterSummary) {
  const std::weak_ptr<AppLogic> weak = logic;
  AccountImporter::Services s;
  s.registry = [weak] {
    const auto l = weak.lock();
    return l ? l->accounts() : nullptr;
  };
  s.dialogs = logic->ports().dialogs;
  s.desktop = logic->ports().desktop;
  s.downloadFolder = [weak] {
    const auto l = weak.lock();
    return l && l->prefs() ? l->prefs()->PrefCustomDownloadPath() : QDir::homePath();
  };
  s.afterSummary = std::move(afterSummary);
  s.rules = logic->rules();
  s.editions = otherEditions;
  s.home = editionsHome;
  s.oldMessages = std::make_shared<EditionOldMessages>();
  auto importer = std::make_shared<AccountImporter>(std::move(s));
  if (const auto entry = logic->entryPoints())
    entry->files().setImportAccount([later = std::weak_ptr<AccountImporter>(importer)](const AccountModelPtr& account) -> Error {
      if (const auto i = later.lock()) i->importAccountsLater({account});
      return {};
    });
  return importer;
}

}  // namespace skylark
