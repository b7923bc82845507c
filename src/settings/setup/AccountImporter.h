// Accounts in and out of the program as settings files: one account from elsewhere registered in
// the safe order (completed, registered, then loaded or started), the accounts of opened settings
// files the user agreed to, and the export of every account into a folder. One shared instance.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include "accounts/AccountModel.h"
#include "platform/foundation/Error.h"
#include "settings/setup/AccountRegistration.h"

namespace skylark {

class AccountsController;
class Desktop;
class Dialogs;
class DispatchQueue;
class RuleImport;

class AccountImporter : public std::enable_shared_from_this<AccountImporter> {
 public:
  struct Services {
    std::function<std::shared_ptr<AccountsController>()> registry;
    AccountRegistration::Starter start;  // load the store, then connect
    AccountRegistration::Starter load;   // load the store only
    std::shared_ptr<Dialogs> dialogs;    // the summary alert and the folder chooser
    std::shared_ptr<Desktop> desktop;    // reveals the export folder
    std::shared_ptr<DispatchQueue> queue;  // where exports are written
    std::function<QString()> downloadFolder;  // where the folder chooser starts
    std::function<void()> afterSummary;       // the main window forward once the summary is read
    std::shared_ptr<RuleImport> rules;        // where the rules of another edition are stored
    std::chrono::milliseconds exportPause{500};
  };

  explicit AccountImporter(Services services);
  static std::shared_ptr<AccountImporter> shared();
  static void setShared(const InstallKey& key, std::shared_ptr<AccountImporter> importer);

  // ---- Registering one account (any thread but the main one for a start) ----
  struct Added {
    Registration registration;
    QStringList droppedAttachments;  // signature files that were not copied, by name
    explicit operator bool() const { return bool(registration); }
  };
  // Refused for an address already registered (letter case ignored). The folder maps are
  // emptied, the account counts as configured here, its signatures keep only attachments found
  // as regular files inside `attachmentSource` (copied into its own folder; none without a
  // source), and it is completed, registered with `enabled`, then started or only loaded.
  Added addAndStartAccount(const AccountModelPtr& account, bool start, bool enabled = true,
                           const QString& attachmentSource = {});

  // ---- Accounts read from settings files the user agreed to ----
  struct FileImport {
    QList<AccountModelPtr> registered, read;
    QStringList dropped;
    QString summary;
  };
  // At a first launch (no account yet) only the first account registered is enabled, and it
  // starts; at any later launch every imported account is registered disabled. The summary alert
  // follows on the main queue when `announce`.
  FileImport importAccounts(const QList<AccountModelPtr>& read, bool announce = true);
  // The same on the importer's queue, so the main thread opens no store; returns at once.
  void importAccountsLater(const QList<AccountModelPtr>& read);
  // The summary's text, as it stands (not localised).
  static QString summaryText(const QList<AccountModelPtr>& registered, const QList<AccountModelPtr>& read);

  // ---- Export ----
  struct Exported {
    QStringList written;
    QStringList failed;  // addresses
  };
  // Main thread: asks for a folder, then writes on the importer's queue after the pause.
  // `done` (main thread) gets what was written.
  void exportAccounts(std::function<void(const Exported&)> done = {});
  // One "<address>.sls" per account that is not local, under the first free name, each written
  // whole or not at all; then the folder is revealed (also when nothing was written).
  Exported exportAccountsToPath(const QString& folder);

  // What the importer was given (the root checks its wiring).
  const Services& services() const { return s_; }

 private:
  Services s_;
};

}  // namespace skylark
