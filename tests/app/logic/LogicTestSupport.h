// The controller's test bench: a temporary data folder, the account services of the account
// tests, recording parts whose accounts load when the test says, and the recording ports.
#pragma once

#include "support/InstallKeyForTesting.h"
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "accounts/AccountTestSupport.h"
#include "app/logic/ExportProgress.h"
#include "app/logic/LogicCore.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakeControllerPorts.h"

namespace skylark::logictest {

// Each step appends its name to the log; accounts load only through load().
class RecordingParts : public LogicParts {
 public:
  explicit RecordingParts(std::shared_ptr<testing::PortLog> log) : log_(std::move(log)) {}

  Error localDbError;
  bool prefsFail = false;
  bool registryFails = false;
  QList<AccountModelPtr> toLoad;
  QList<AccountModelPtr> toClose;
  QHash<QString, Error> closeErrors;  // by address
  QSet<const AccountModel*> started;
  // The account order reaches the disk from another thread, after the call returned.
  bool saveOrderLater = true;
  std::shared_ptr<AccountsController> registry;
  // The IMAP back ends the message commands reach; none unless a test gives them.
  std::function<std::shared_ptr<ImapAccountBackend>(const AccountModelPtr&)> imapBackends;

  void createSharedInstances() override { log_->add(QStringLiteral("shared")); }
  void startReachability() override { log_->add(QStringLiteral("reachability")); }
  void setMailTemp(const QString&) override { log_->add(QStringLiteral("mailTemp")); }
  Error openLocalDb(const QString&) override {
    log_->add(QStringLiteral("localDb"));
    return localDbError;
  }
  std::shared_ptr<PreferenceModel> loadPrefs(const std::shared_ptr<Logic>& logic) override {
    log_->add(QStringLiteral("prefs"));
    return prefsFail ? nullptr : PreferenceModel::LoadPrefs(logic);
  }
  void createLogger() override { log_->add(QStringLiteral("logger")); }
  std::shared_ptr<AccountsController> createRegistry() override {
    log_->add(QStringLiteral("registry"));
    if (registryFails) return nullptr;
    if (!registry) registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    return registry;
  }
  void startLogger() override { log_->add(QStringLiteral("startLogger")); }

  QList<AccountModelPtr> accountsToLoad() override {
    std::lock_guard lock(mutex_);
    return toLoad;
  }
  bool isLoaded(const AccountModelPtr& a) override {
    std::lock_guard lock(mutex_);
    return loaded_.contains(a.get());
  }
  void whenLoaded(const AccountModelPtr& a, std::function<void()> block) override {
    {
      std::lock_guard lock(mutex_);
      if (!loaded_.contains(a.get())) {
        waiting_.insert(a.get(), std::move(block));
        return;
      }
    }
    block();
  }
  // Finishes the account's load, on the calling thread.
  void load(const AccountModelPtr& a) {
    std::function<void()> block;
    {
      std::lock_guard lock(mutex_);
      loaded_.insert(a.get());
      block = waiting_.take(a.get());
    }
    if (block) block();
  }
  void startConnections(const AccountModelPtr& a) override { log_->add(QStringLiteral("connect ") + a->mail()); }
  void saveAccountsForExtensions() override { log_->add(QStringLiteral("extensions")); }
  std::shared_ptr<ImapAccountBackend> imapBackend(const AccountModelPtr& a) override {
    return imapBackends ? imapBackends(a) : nullptr;
  }

  void exitPreferences() override { log_->add(QStringLiteral("exitPrefs")); }
  void saveAccountOrder(std::function<void()> done) override {
    log_->add(QStringLiteral("saveOrder"));
    if (!saveOrderLater) {
      log_->add(QStringLiteral("orderSaved"));
      done();
      return;
    }
    auto log = log_;
    std::thread([log, done] {
      log->add(QStringLiteral("orderSaved"));
      done();
    }).detach();
  }
  void saveSplit() override { log_->add(QStringLiteral("split")); }
  QList<AccountModelPtr> accountsToClose() override { return toClose; }
  bool accountStarted(const AccountModelPtr& a) override { return started.contains(a.get()); }
  void endLoads(const QList<AccountModelPtr>&) override { log_->add(QStringLiteral("endLoads")); }
  // As the program's: a stopped account is no longer started.
  void stopConnections(const AccountModelPtr& a) override {
    started.remove(a.get());
    log_->add(QStringLiteral("stop ") + a->mail());
  }
  void closeOperations() override { log_->add(QStringLiteral("operations")); }
  Error closeAccount(const AccountModelPtr& a, bool dirty) override {
    log_->add(QStringLiteral("close %1 %2").arg(a->mail(), dirty ? QStringLiteral("dirty") : QStringLiteral("clean")));
    return closeErrors.value(a->mail());
  }
  Error closeLocalDb() override {
    log_->add(QStringLiteral("closeLocalDb"));
    return {};
  }
  void stopLogger() override { log_->add(QStringLiteral("stopLogger")); }

 private:
  std::shared_ptr<testing::PortLog> log_;
  std::mutex mutex_;
  QSet<const AccountModel*> loaded_;
  QHash<const AccountModel*, std::function<void()>> waiting_;
};

// The shell's badges, recorded.
class RecordingShell : public AppShell {
 public:
  explicit RecordingShell(std::shared_ptr<testing::PortLog> log) : log_(std::move(log)) {}
  void SetDockBadge(const QString& text) override { log_->add(QStringLiteral("dock '%1'").arg(text)); }
  void AssignBadge(const QString& text) override { log_->add(QStringLiteral("status '%1'").arg(text)); }

 private:
  std::shared_ptr<testing::PortLog> log_;
};

// The message list as the controller uses it: its rows, the selection, the sender scope, and the
// row steps, recorded.
class FakeMessageList : public MessageLayoutController {
 public:
  QList<LightModelPtr> rows, selected;
  LightModelPtr scope;
  QList<qint64> selectedRows;
  QStringList steps;
  qint64 DataCount() const override { return rows.size(); }
  void RefreshMessageTableForSelectedFolder() override {}
  LightModelPtr SelectedMessage() const override { return selected.value(0); }
  QList<LightModelPtr> GetSelectedMessages() const override { return selected; }
  QList<LightModelPtr> GetArrayMessages() const override { return rows; }
  LightModelPtr scopeMessage() const override { return scope; }
  void setScopeMessage(LightModelPtr m) override { scope = std::move(m); }
  qint64 addrFromIdFilter() const override { return scope ? scope->senderMailInt() : 0; }
  void selectRowsExtending(const QList<qint64>& r) override { selectedRows = r; }
  void SelectNext() override { steps << QStringLiteral("next"); }
  void SelectPrev() override { steps << QStringLiteral("prev"); }
};

struct Bench {
  accountstest::AccountEnv env;
  QByteArray oldHome = qgetenv("SKYLARK_HOME");
  std::shared_ptr<testing::PortLog> log = std::make_shared<testing::PortLog>();
  std::shared_ptr<RecordingParts> parts = std::make_shared<RecordingParts>(log);
  std::shared_ptr<testing::FakeFocusProvider> focus = std::make_shared<testing::FakeFocusProvider>();
  std::shared_ptr<testing::FakeWindowService> windows = std::make_shared<testing::FakeWindowService>(log);
  std::shared_ptr<testing::FakeDialogs> dialogs = std::make_shared<testing::FakeDialogs>(log);
  std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>(log);
  std::shared_ptr<testing::FakeSoundPlayer> sounds = std::make_shared<testing::FakeSoundPlayer>(log);
  std::unique_ptr<UserDefaults> defaults;
  std::shared_ptr<ExportProgressPort> exportProgress;  // unset: the controller's own null object
  // The account chosen in the account settings, as the settingsAccount port answers it.
  std::shared_ptr<AccountModelPtr> settingsChoice = std::make_shared<AccountModelPtr>();
  std::shared_ptr<LogicCore> logic;

  Bench() : Bench(nullptr) {}
  explicit Bench(std::shared_ptr<ExportProgressPort> progress) : exportProgress(std::move(progress)) {
    qputenv("SKYLARK_HOME", env.root().toUtf8());
    defaults = std::make_unique<UserDefaults>(env.dir.filePath(QStringLiteral("logic-defaults.ini")));
    logic = make();
  }
  ~Bench() {
    if (logic) logic->waitForPanelWork();
    // The controller saves its preferences later, on their queue (a selected account, say), and
    // the bench has no quit to write them at once: the last write queued must end before the data
    // folder goes, or it runs after the test, even while the process exits.
    const std::shared_ptr<PreferenceModel> prefs = logic ? logic->prefs() : nullptr;
    Logic::setSharedLogic(skylark::testing::installKeyForTesting(), nullptr);
    // A background task (a refresh, say) holds the logic until it returns, a moment after its
    // last notice; the logic must go before the defaults and the data folder it refers to.
    const std::weak_ptr<LogicCore> gone = logic;
    logic.reset();
    EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return gone.expired(); }, std::chrono::seconds(20)))
        << "a background task kept the logic alive";
    if (prefs) (void)prefs->flushSaves();  // a failed write is logged on the queue
    if (oldHome.isEmpty()) qunsetenv("SKYLARK_HOME");
    else qputenv("SKYLARK_HOME", oldHome);
  }
  std::shared_ptr<LogicCore> make() {
    return std::make_shared<LogicCore>(parts,
                                       LogicPorts{focus, windows, dialogs, desktop, sounds, /*print: not connected*/ nullptr, exportProgress,
                                                  [chosen = settingsChoice] { return *chosen; }},
                                       *defaults);
  }
  // Started as the program starts it, with the log cleared afterwards.
  void start() {
    ASSERT_TRUE(logic->InitializeLogic().ok());
    Logic::setSharedLogic(skylark::testing::installKeyForTesting(), logic);
    log->clear();
  }
};

}  // namespace skylark::logictest

namespace skylark::logictest {

// A folder of the account with the code, id and name given, registered with the account.
inline FolderPtr addFolder(const AccountModelPtr& account, qint64 rowid, qint64 code, const QString& name) {
  FolderPtr f = FolderModel::init();
  f->setRowid(rowid);
  f->setStandardFolderid(code);
  f->setSelectable(true);
  f->setName(name);
  f->setAcc(account);
  account->AddAccFolder(f);
  return f;
}

}  // namespace skylark::logictest
