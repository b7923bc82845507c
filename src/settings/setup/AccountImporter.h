// Accounts in and out of the program: one account from elsewhere registered in the safe order
// (completed, registered, then loaded or started), the accounts of opened settings files the user
// agreed to, the export of every account into a folder, and the accounts and rules of the other
// editions installed beside this one (found, listed, then imported one at a time on the
// importer's queue, each whole or not at all). One shared instance.
#pragma once

#include "platform/foundation/InstallKey.h"
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/AccountModel.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Notification.h"
#include "settings/setup/AccountRegistration.h"
#include "settings/setup/ImportableAccount.h"

namespace skylark {

class AccountsController;
class Desktop;
class Dialogs;
class DispatchQueue;
class RuleImport;

// What the import run posts, on the default centre through its own serial queue, in order.
inline const QString kImportToImportChanged = QStringLiteral("ACCOUNTIMPORT_ADDREMOVE_TOIMPORT");
inline const QString kImportAddingAccount = QStringLiteral("ACCOUNTIMPORT_ADDINGACCOUNT");  // object: the record
inline const QString kImportProgressBar = QStringLiteral("ACCOUNTIMPORT_PROGRESSBAR");      // "activate", "data"
inline const QString kImportEndImport = QStringLiteral("ACCOUNTIMPORT_ENDIMPORT");

// The old messages of a local or POP account, copied from the other edition's folder into the
// account's store. Called on the import run's queue; reports imported, failed and total as it goes.
class OldMessageImport {
 public:
  virtual ~OldMessageImport() = default;
  using Progress = std::function<void(qint64 imported, qint64 failed, qint64 total)>;
  virtual Error importOldMessages(const AccountModelPtr& account, const ImportableAccount& record, const Progress& progress) = 0;
};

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
    // ---- Other editions ----
    // The other editions for a home folder, the running one left out.
    std::function<QList<EditionFolder>(const QString& home)> editions;
    // The home folder the editions are looked for in (the user's when empty).
    std::function<QString()> home;
    std::shared_ptr<OldMessageImport> oldMessages;
    AccountRegistration::Starter connect;  // an account loaded by the run starts its connections
    std::chrono::milliseconds accountPause{2000};   // after each account the run registered
    std::chrono::milliseconds connectPause{1000};   // between the run's end and the connections
    std::chrono::milliseconds oldMessageLimit{std::chrono::minutes(30)};  // one account's old messages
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

  // ---- Other editions: discovery ----
  // The home folder, after the run's state is reset (stop flag down, counters 0).
  QString getSandBoxAccess();
  // Every account of every other edition, in the editions' order, marked when its address is
  // registered here. Reads only; never on the main thread.
  QList<ImportableAccountPtr> getOlderAccounts(const QString& home);
  // Discovery on the importer's queue; `done` gets the records on the main thread.
  void discoverLater(const QString& home, std::function<void(const QList<ImportableAccountPtr>&)> done);
  // The import window's list: all ticked, those not registered here first.
  void ReloadTable(const QList<ImportableAccountPtr>& records);
  QList<ImportableAccountPtr> records() const;
  // The records the run takes: ticked and not registered here, in list order.
  QList<ImportableAccountPtr> accountsToImporter() const;

  // ---- Other editions: the import run ----
  struct RunResult {
    QList<AccountModelPtr> registered;
    QStringList refused;  // "<address>: <reason>"
    bool stopped = false;
  };
  // On the importer's queue; returns at once. False while a run is under way.
  bool startImport();
  // Runs the import on the calling thread (never the main one). Each record is registered whole
  // or not at all; "ACCOUNTIMPORT_ENDIMPORT" is posted however the run ends.
  RunResult runImport();
  // The run stops before its next account.
  void stopImport() { stop_.store(true); }
  bool importing() const { return running_.load(); }
  quint64 progressImportAccountCounter() const { return counter_.load(); }
  quint64 totalAccountImporter() const { return total_.load(); }

  // ---- Other editions: rules ----
  struct RulesRun {
    qsizetype read = 0, stored = 0;
    QString summary;
  };
  // The rules of every other edition, their folder references translated to this program's
  // folders, handed to the rules' storage. Never on the main thread.
  RulesRun importFromOlderSkylarkRulesInternal(const QString& home);

  // What the importer was given (the root checks its wiring).
  const Services& services() const { return s_; }

 private:
  void post(Notification notification) const;
  void progress(bool activate, qint64 imported = 0, qint64 failed = 0, qint64 total = 0) const;
  Error importOldMessages(const AccountModelPtr& account, const ImportableAccountPtr& record);

  Services s_;
  std::atomic<bool> stop_{false}, running_{false};
  std::atomic<quint64> counter_{0}, total_{0};
  mutable std::mutex recordsMutex_;
  QList<ImportableAccountPtr> records_;
};

}  // namespace skylark
