// The controller's start-up order, its orderly quit, the data folders and the clean-exit marker.
#include "app/logic/LogicCore.h"

#include <QDir>
#include <QFile>

#include <thread>

#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "app/logic/AttachmentCommands.h"
#include "app/logic/CleanExit.h"
#include "app/logic/ImapContentCommands.h"
#include "app/logic/MessageCommands.h"
#include "app/logic/MessageOpsCommands.h"
#include "accounts/NotificationSounds.h"
#include "core/LogController.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark {

namespace {

// Longest the quit waits for the account order to reach the disk before it goes on without it.
constexpr std::chrono::seconds kOrderSaveWait(30);

// Keys only count: the outgoing mail refuses attachments with these extensions.
const QStringList& forbiddenExtensions() {
  static const QStringList list{
      QStringLiteral("ade"), QStringLiteral("adp"), QStringLiteral("bat"), QStringLiteral("chm"), QStringLiteral("cmd"),
      QStringLiteral("com"), QStringLiteral("cpl"), QStringLiteral("exe"), QStringLiteral("hta"), QStringLiteral("ins"),
      QStringLiteral("isp"), QStringLiteral("jse"), QStringLiteral("lib"), QStringLiteral("mde"), QStringLiteral("msc"),
      QStringLiteral("msp"), QStringLiteral("mst"), QStringLiteral("pif"), QStringLiteral("scr"), QStringLiteral("sct"),
      QStringLiteral("shb"), QStringLiteral("sys"), QStringLiteral("vb"),  QStringLiteral("vbe"), QStringLiteral("vbs"),
      QStringLiteral("vxd"), QStringLiteral("wsc"), QStringLiteral("wsf"), QStringLiteral("wsh")};
  return list;
}

}  // namespace

LogicCore::LogicCore(std::shared_ptr<LogicParts> parts, LogicPorts ports, UserDefaults& defaults)
    : parts_(std::move(parts)), ports_(std::move(ports)), defaults_(defaults) {}

// Out of line: the commands' classes are complete here.
LogicCore::~LogicCore() = default;

QString LogicCore::basexGeneric() const { return basexGeneric_.isEmpty() ? Logic::basexGeneric() : basexGeneric_; }
QString LogicCore::basexInternal() const { return DataFolder::path(DataFolder::Subfolder::Internal); }
QString LogicCore::basexApplescript() const { return DataFolder::path(DataFolder::Subfolder::AppleScripts); }
QString LogicCore::basexSounds() const { return DataFolder::path(DataFolder::Subfolder::Sounds); }
QString LogicCore::basexLocal() const { return DataFolder::path(DataFolder::Subfolder::Local); }
QString LogicCore::basexAddress() const { return DataFolder::path(DataFolder::Subfolder::Addresses); }
QString LogicCore::basexSignaturesAttachment() const { return DataFolder::path(DataFolder::Subfolder::SignatureAttachment); }
QString LogicCore::basexIcons() const { return DataFolder::path(DataFolder::Subfolder::Icons); }
QString LogicCore::basexExchangeLog() const { return DataFolder::path(DataFolder::Subfolder::ExchangeLogs); }
QString LogicCore::basexPlugin() const { return DataFolder::path(DataFolder::Subfolder::Plugins); }
QString LogicCore::basexPluginData() const { return DataFolder::path(DataFolder::Subfolder::PluginsData); }
QString LogicCore::basexTmp() const { return DataFolder::path(DataFolder::Subfolder::Tmp); }
QString LogicCore::closedMarkerPath() const { return basexGeneric() + QLatin1Char('/') + CleanExit::kMarkerName; }
QString LogicCore::soundIdTrash() const { return soundTrash_; }
QString LogicCore::soundIdArchive() const { return soundArchive_; }
QString LogicCore::soundIdRemoveFromFolder() const { return soundErase_; }

const QStringList& LogicCore::forbiddenAttachmentExtensions() { return forbiddenExtensions(); }

bool LogicCore::isForbiddenAttachmentExt(const QString& extension) const {
  return forbiddenExtensions().contains(extension.toLower());
}

std::shared_ptr<AccountRegistry> LogicCore::accountsControllerx() const {
  const auto registry = registry_.get();
  return registry ? registry->asRegistry() : nullptr;
}

std::shared_ptr<AppShell> LogicCore::app() const {
  if (auto shell = shell_.get()) return shell;
  return Logic::app();
}

Error LogicCore::InitializeLogic() {
  // Every step that can fail answers; the first failure stops here, so nothing later runs on a
  // half-made controller.
  auto fail = [this](Error e) {
    qWarning("[***ERROR***] Logic Initialize  %s", qPrintable(e.description));
    if (ports_.dialogs) {
      AlertRequest alert;
      alert.error = e;
      alert.messageText = QStringLiteral("Skylark cannot start");
      alert.informativeText = e.description;
      alert.defaultButton = QStringLiteral("OK");
      ports_.dialogs->runModal(alert);
    }
    return e;
  };
  parts_->createSharedInstances();
  InitVars();
  if (Error e = InitDiskPath(); !e.ok()) return fail(e);
  if (Error e = parts_->openLocalDb(basexLocal()); !e.ok()) return fail(e);
  setPrefs(parts_->loadPrefs(shared_from_this()));
  if (!prefs()) return fail(Error(kSkylarkErrorDomain, 1, QStringLiteral("The preferences cannot be loaded")));
  parts_->createLogger();
  // The logger's error alerts are the controller's.
  if (ports_.dialogs) LogController::sharedcontroller().setAlertPresenter(ports_.dialogs);
  // The folder-name translations are a fixed table, built on first use.
  (void)languages();
  auto registry = parts_->createRegistry();
  if (!registry) return fail(Error(kSkylarkErrorDomain, 1, QStringLiteral("The account database cannot be opened")));
  registry_.set(registry);
  if (ports_.windows) ports_.windows->InitializeViews();
  parts_->startLogger();
  // The last selected account is remembered in the preferences.
  std::weak_ptr<LogicCore> weak = weak_from_this();
  registry->setSelectionObserver([weak](const AccountsController::List& selection) {
    const auto self = weak.lock();
    if (!self || selection.isEmpty()) return;
    if (auto prefs = self->prefs()) prefs->SaveAccount(selection.last()->mail());
  });
  return {};
}

void LogicCore::InitVars() {
  queueLayout_ = SerialQueue::create(QStringLiteral("queueLayout"));
  queueSent_ = SerialQueue::create(QStringLiteral("queueSent"));
  parts_->startReachability();
  hasMAS = true;
}

Error LogicCore::InitDiskPath() {
  if (Error e = DataFolder::prepare(); !e.ok()) return e;
  basex_ = DataFolder::root();
  basexGeneric_ = DataFolder::path(DataFolder::Subfolder::General);
  // The extensions' exchange folder.
  basexGroup_ = basex_ + QStringLiteral("/SharedData");
  if (!QDir().mkpath(basexGroup_)) qWarning("[***ERROR***] basexGroup %s", qPrintable(basexGroup_));
  parts_->setMailTemp(basexTmp());
  const QStringList soundFolders = NotificationSounds::defaultFolders(basex_);
  soundTrash_ = NotificationSounds::resolve(QStringLiteral("trash.wav"), soundFolders);
  soundArchive_ = NotificationSounds::resolve(QStringLiteral("archive.wav"), soundFolders);
  soundErase_ = NotificationSounds::resolve(QStringLiteral("erase.wav"), soundFolders);
  return {};
}

bool LogicCore::safeStart() {
  return CleanExit::safeStart(defaults_, basexGeneric(), [](const QString& line) { qWarning("%s", qPrintable(line)); });
}

void LogicCore::safeClose(const std::vector<Error>& closings) {
  for (const Error& e : closings) {
    if (e) qWarning("[***ERROR***] Terminate: %s", qPrintable(e.description));
  }
  if (const Error e = CleanExit::writeMarker(basexGeneric(), closings); !e.ok()) qWarning("[***ERROR***] %s", qPrintable(e.description));
}

bool LogicCore::InitZeroLogin() {
  if (isVoidAccounts()) {
    if (ports_.windows) ports_.windows->hideMainWindow();
    // The caller opens the set-up in first-launch mode; start-up goes on without waiting for it.
    return true;
  }
  if (ports_.windows && !ports_.windows->applicationHidden() && !launchedWithUrl) ports_.windows->showMainWindow();
  return false;
}

void LogicCore::PostInitialize() {
  const QList<AccountModelPtr> accounts = parts_->accountsToLoad();
  std::weak_ptr<LogicCore> weak = weak_from_this();
  // Each account starts as soon as it has loaded: one slow or stuck store holds back no other.
  for (const AccountModelPtr& account : accounts) {
    parts_->whenLoaded(account, [weak, account] {
      const auto self = weak.lock();
      if (!self || self->terminating) return;
      self->parts_->startConnections(account);
      self->accountLoaded();
    });
  }
  // An account switched off or removed while the others load no longer counts.
  auto recount = [weak](const Notification&) {
    if (const auto self = weak.lock()) self->accountLoaded();
  };
  accountsChanged_ = NotificationCenter::defaultCenter().addObserver(kEnabledDisabledAccount, nullptr, recount);
  accountsRemoved_ = NotificationCenter::defaultCenter().addObserver(kRemovedAccount, nullptr, recount);
  accountLoaded();
}

// Called after each account's load, and once at the start for an empty list: when every account
// to load has loaded, start-up ends (once).
void LogicCore::accountLoaded() {
  for (const AccountModelPtr& a : parts_->accountsToLoad()) {
    if (!parts_->isLoaded(a)) return;
  }
  {
    std::lock_guard lock(startMutex_);
    if (finishing_) return;
    finishing_ = true;
  }
  finishStart();
}

void LogicCore::finishStart() {
  QList<std::function<void()>> blocks;
  {
    std::lock_guard lock(startMutex_);
    startedLogic = true;
    blocks.swap(whenStarted_);
  }
  if (const auto list = messageLayoutControllerx(); list && list->DataCount() == 0) list->RefreshMessageTableForSelectedFolder();
  parts_->saveAccountsForExtensions();
  for (const auto& block : blocks) block();
}

void LogicCore::whenStarted(std::function<void()> block) {
  if (!block) return;
  {
    std::lock_guard lock(startMutex_);
    if (!startedLogic) {
      whenStarted_.append(std::move(block));
      return;
    }
  }
  block();
}

void LogicCore::setTerminating(bool value) {
  terminating = value;
  AccountsTerminating(value);
}

std::vector<Error> LogicCore::Terminate() {
  // No account that finishes loading now starts its connections.
  setTerminating(true);
  parts_->exitPreferences();
  // The order is written on a background queue; the quit waits for it (while the main queue
  // keeps running, so work that needs the main thread still finishes).
  auto saved = std::make_shared<std::atomic<bool>>(false);
  stopTermination = true;
  parts_->saveAccountOrder([weak = weak_from_this(), saved] {
    saved->store(true);
    if (const auto self = weak.lock()) self->stopTermination = false;
  });
  if (!MainQueue::shared()->pumpUntil([saved] { return saved->load(); },
                                      std::chrono::duration_cast<std::chrono::milliseconds>(kOrderSaveWait)))
    qWarning("[***ERROR***] Terminate: the account order was not saved in time");
  parts_->saveSplit();
  parts_->endBodyPrefetch();
  const QList<AccountModelPtr> accounts = parts_->accountsToClose();
  // Taken before anything stops: stopping an account's connections makes it not started, and its
  // store must still close.
  QList<AccountModelPtr> started;
  for (const AccountModelPtr& a : accounts) {
    if (a && !a->isAll() && parts_->accountStarted(a)) started << a;
  }
  // Loads under way (the launch's among them) end before anything they reach goes.
  parts_->endLoads(accounts);
  // Pools and the operation history end before the stores they write to, and every store
  // before the local database.
  for (const AccountModelPtr& a : started) parts_->stopConnections(a);
  parts_->closeOperations();
  std::vector<Error> closings;
  for (const AccountModelPtr& a : started) closings.push_back(parts_->closeAccount(a, dirtyClose));
  closings.push_back(parts_->closeLocalDb());
  parts_->stopLogger();
  safeClose(closings);
  return closings;
}

}  // namespace skylark
