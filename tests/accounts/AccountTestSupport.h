// Shared helpers of the account tests: a temporary data folder with the file secret store and
// user defaults of its own, captured notifications and alerts, and a secret store that fails.
#pragma once

#include "support/InstallKeyForTesting.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/SharedData.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark::accountstest {

// A store whose reads (and, when asked, writes) fail as a locked keyring does.
class FailingSecretStore : public SecretStore {
 public:
  // Wraps a working store and passes calls on while the switches are off. Tests can look into the
  // inner store directly and see what really was kept, even while the wrapper refuses.
  explicit FailingSecretStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}
  SecretLookup get(const QString& s, const QString& a) override {
    // A failed read carries an error beside the missing value, which sets it apart from an item
    // that is simply not there.
    if (failReads) return {std::nullopt, Error(QStringLiteral("secret"), 5, QStringLiteral("locked"))};
    return inner_->get(s, a);
  }
  Error set(const QString& s, const QString& a, const QString& v) override {
    // Counted before the switch is looked at, so writes is the number of attempts, including the
    // refused ones.
    ++writes;
    if (failWrites) return Error(QStringLiteral("secret"), 6, QStringLiteral("read-only"));
    return inner_->set(s, a, v);
  }
  Error remove(const QString& s, const QString& a) override {
    if (failRemoves) return Error(QStringLiteral("secret"), 7, QStringLiteral("the keyring is locked"));
    return inner_->remove(s, a);
  }
  QString backendName() const override { return QStringLiteral("failing"); }
  // The switches are independent and can be turned during a test, for example to save a secret
  // normally and then refuse its removal.
  bool failReads = false;
  bool failWrites = false;
  bool failRemoves = false;
  int writes = 0;

 private:
  std::shared_ptr<SecretStore> inner_;
};

// The services share this object and the getters read the fields on each call, so a test can
// change a preference in mid-run without installing the services again.
class TestPreferences : public AccountPreferences {
 public:
  bool PrefShowAccountName() const override { return showAccountName; }
  bool PrefUseAllInboxAccount() const override { return useAllInbox; }
  bool PrefUseCreateTodos() const override { return createTodos; }
  bool PrefShowHidedFolders() const override { return showHidden; }
  QString SavedAccount() const override { return saved; }
  bool showAccountName = false, useAllInbox = true, createTodos = true, showHidden = false;
  QString saved;
};

class TestPalettes : public PaletteSource {
 public:
  // An unknown code gives an empty list, the default of QMap::value().
  QList<QColor> GetColorTheme(qint64 code) const override { return palettes.value(code); }
  QMap<qint64, QList<QColor>> palettes;
};

// Everything an account test needs from the program, installed for the lifetime of this object.
// The services are process-wide, so only one environment may exist at a time. The folder is
// declared first and therefore destroyed last, after the defaults and stores that keep their files
// in it.
struct AccountEnv {
  QTemporaryDir dir;
  std::unique_ptr<UserDefaults> defaults;
  std::shared_ptr<SecretStoreFile> file;
  std::shared_ptr<FailingSecretStore> secrets;
  std::shared_ptr<TestPreferences> prefs = std::make_shared<TestPreferences>();
  std::shared_ptr<TestPalettes> palettes = std::make_shared<TestPalettes>();
  // The writer of the extensions' files the services hand out, as the program's root makes one.
  std::shared_ptr<SharedData> sharedData = SharedData::create();
  // Guards notices and alerts, as accounts also work in the background and may post from there.
  std::mutex mutex;
  QStringList notices;
  QStringList alerts;

  AccountEnv() { install(); }
  // The installed services hold callbacks that capture this object and a plain pointer to its
  // defaults. The registry and the services must therefore be taken down here, before the members
  // go.
  ~AccountEnv() {
    // Writes still queued for the extensions' files end before the folder and the services go.
    if (sharedData) sharedData->flush();
    AccountsController::setShared(skylark::testing::installKeyForTesting(), nullptr);
    AccountServices::reset(skylark::testing::installKeyForTesting());
  }
  // Can be called again within a test. Defaults and secret stores are made anew on the same
  // folder, so what was saved stays readable, while preferences, palettes and the captured notices
  // are kept. The extra function runs last and can override anything; a call without it drops
  // earlier overrides.
  void install(std::function<void(AccountServices&)> extra = {}) {
    defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
    file = std::make_shared<SecretStoreFile>(dir.filePath(QStringLiteral("General")));
    secrets = std::make_shared<FailingSecretStore>(file);
    AccountServices s;
    s.dataRoot = dir.path();
    s.generalFolder = dir.filePath(QStringLiteral("General"));
    s.secrets = secrets;
    // A plain pointer: the environment remains the owner and has to outlive the services.
    s.defaults = defaults.get();
    s.preferences = prefs;
    s.palettes = palettes;
    s.sharedData = sharedData;
    s.postError = [this](const QString& t) {
      std::lock_guard l(mutex);
      alerts.append(t);
    };
    s.post = [this](const Notification& n) {
      std::lock_guard l(mutex);
      notices.append(n.name);
    };
    if (extra) extra(s);
    AccountServices::install(skylark::testing::installKeyForTesting(), std::move(s));
  }
  QString root() const { return dir.path(); }
  // Counts by name only, since the callback keeps nothing else of a notification.
  int count(const QString& name) {
    std::lock_guard l(mutex);
    return int(notices.count(name));
  }
  int alertCount() {
    std::lock_guard l(mutex);
    return int(alerts.size());
  }
};

inline ProviderPtr imapProvider(const QString& mail, const QString& user = QStringLiteral("user")) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGenericImap);
  p->setMail(mail);
  p->setRUser(user);
  p->setSUser(user);
  p->setRServer(QStringLiteral("imap.example.org"));
  p->setSServer(QStringLiteral("smtp.example.org"));
  p->setRPort(993);
  p->setSPort(465);
  p->setUserName(QStringLiteral("User Name"));
  return p;
}

// The account is neither registered nor stored yet. Tests that need a row or a folder call
// AddModel() or CreateAccount() themselves.
inline AccountModelPtr newAccount(const QString& mail) {
  auto a = AccountModel::AccountWithCreateUserWithProvider(imapProvider(mail));
  return a;
}

}  // namespace skylark::accountstest
