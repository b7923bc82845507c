// The delegate's launch steps, quit, later launches, the launcher badge and notification actions.
#include "app/life/AppDelegate.h"

#include "app/logic/AccountWiring.h"
#include "app/life/LogicAppController.h"

#include "accounts/AccountsController.h"
#include "accounts/DesktopNotifications.h"
#include "accounts/NewMailNotifier.h"
#include "backends/pop_local/LocalAccount.h"
#include "app/life/AccountRebuild.h"
#include "app/AppComposition.h"
#include "platform/foundation/MainQueue.h"
#include "app/window/AppLogic.h"
#include "app/window/AppMenus.h"
#include "app/window/AppMessageMenus.h"
#include "app/logic/CleanExit.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/LaunchArguments.h"
#include "app/window/DockStandIns.h"
#include "app/window/MainMenuTitles.h"
#include "app/window/MainWindow.h"
#include "app/menus/FolderContextMenu.h"
#include "app/menus/MainMenuModel.h"
#include "app/life/NotificationActions.h"
#include "app/life/QuitSignals.h"
#include "app/life/SingleInstance.h"
#include "app/window/SoundEffectPlayer.h"
#include "core/Const.h"
#include "core/LogController.h"
#include "core/LogSink.h"
#include "core/PreferenceModel.h"
#include "accounts/AccountServices.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/foundation/ThreadFaults.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KAlert.h"
#include "settings/setup/AccountImporter.h"
#include "settings/setup/AddAccountController.h"
#include "rules/engine/RuleStorage.h"
#include "settings/setup/AccountImporterWindows.h"
#include "app/services/AppPreferences.h"
#include "settings/setup/DemoAccount.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace skylark {

namespace {

const QString kLaunchDomain = QStringLiteral("it.quill.skylark.launch");
constexpr int kForwardFailed = 2;
// How long the quit may keep the main thread waiting for the stores to close.
constexpr std::chrono::milliseconds kQuitWaitLimit{10000};

QString text(const char* english) { return QCoreApplication::translate("AppDelegate", english); }

// A warning alert; answers the index of the button pressed.
int runWarning(const QString& message, const QString& informative, const QStringList& buttons) {
  KAlert alert;
  alert.setAlertStyle(KAlert::Style::warning);
  alert.setMessageText(message);
  alert.setInformativeText(informative);
  for (const QString& title : buttons) alert.addButtonWithTitle(title);
  return alert.runModalSheet() - 1000;
}

class KitInstanceAlert : public InstanceAlert {
 public:
  void show(const QString& message, const QString& informative, const QStringList& buttons) override {
    runWarning(message, informative, buttons);
  }
};

class KitSafeBootPrompt : public SafeBootPrompt {
 public:
  int run(const QString& message, const QString& informative, const QStringList& buttons) override {
    return runWarning(message, informative, buttons);
  }
};

}  // namespace

// What the quit protocol asks of the program, through the delegate and its controller.
class AppDelegate::Ports : public QuitPorts {
 public:
  explicit Ports(AppDelegate* d) : d_(d), controller_(d->controller_) {}
  std::vector<Composer> composers() override { return controller_->ComposerControllers(); }
  int sendingCount() override { return controller_->LocalActivelySending(); }
  QStringList workingAccounts() override { return controller_->workingAccounts(); }
  bool heldBack() override { return controller_->stopTermination(); }
  QString runAlert(const QString& message, const QString& informative, const QStringList& buttons) override {
    const int index = runWarning(message, informative, buttons);
    return index >= 0 && index < buttons.size() ? buttons[index] : buttons.value(0);
  }
  void hideWindows() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->hide();
  }
  void showWindows() override {
    if (d_->window_) d_->window_->show();
  }
  void requestTerminate() override {
    QMetaObject::invokeMethod(d_, [d = d_] { d->requestQuit(); }, Qt::QueuedConnection);
  }

 private:
  AppDelegate* d_;
  std::shared_ptr<AppController> controller_;
};

AppDelegate::AppDelegate(QStringList arguments, std::shared_ptr<AppController> controller, QObject* parent)
    : QObject(parent),
      arguments_(std::move(arguments)),
      controller_(controller ? std::move(controller) : std::make_shared<LogicAppController>()),
      composition_(std::make_unique<AppComposition>()) {
  quit_ = QuitProtocol::create(std::make_shared<Ports>(this));
}

AppDelegate::~AppDelegate() {
  signals_.reset();  // no quit asked of a delegate half gone
  if (notifications_) notifications_->setActivationHandler({});
  messageMenus_.reset();
  menus_.reset();  // before the window: its bar shows the menus' items
  delete window_.data();
  // What the launch built goes in the reverse order, before any static destructor runs: a global
  // left holding the controller would be let go after the globals it reaches.
  importWindows_.reset();
  setup_ = {};
  notificationActions_.reset();
  notifications_.reset();
  logic_.reset();
  composition_->tearDown();
}

MainWindow* AppDelegate::window() const { return window_.data(); }

bool AppDelegate::launch(int* exitCode) {
  for (auto stage : {&LaunchSequence::runStage1, &LaunchSequence::runStage2}) {
    const LaunchSequence::Outcome outcome = stage(*this);
    if (!outcome.proceed) {
      if (exitCode) *exitCode = outcome.exitCode;
      return false;
    }
  }
  // The first launch's own commands, links and files are handled as a later launch's would be.
  if (const QStringList own = SafeBoot::forwardable(arguments_); !own.isEmpty()) handleLaunch(own);
  return true;
}

void AppDelegate::log(const QString& line) { fprintf(stderr, "%s\n", qPrintable(line)); }

void AppDelegate::alertFatal(LaunchStep step, const Error& error) {
  if (error.domain == kLaunchDomain && error.code == kForwardFailed) return;  // its own alert was shown
  runWarning(QStringLiteral("Skylark"), text("Skylark cannot start: %1").arg(error.description), {QStringLiteral("Ok")});
  Q_UNUSED(step);
}

Error AppDelegate::takeInstanceLock() {
  // The lock comes before anything in the data folder is touched: a second launch must not empty
  // the running instance's Tmp or open its stores.
  if (const Error made = DataFolder::prepareRoot(); !made.ok()) return made;
  instance_ = std::make_unique<SingleInstance>(SingleInstance::defaultLockPath(), SingleInstance::defaultServerName());
  KitInstanceAlert alert;
  // Paths are made absolute here: the running instance reads them from its own folder.
  const QStringList forwarded = LaunchArguments::withAbsolutePaths(SafeBoot::forwardable(arguments_), QDir::currentPath());
  switch (instance_->startOrAlert(forwarded, alert)) {
    case SingleInstance::Outcome::Primary:
      // Handled after the later launch has its answer: what the arguments open may ask the user
      // something, and that launch must not wait for the user to answer.
      instance_->setArgumentsHandler([this](const QStringList& arguments) {
        QMetaObject::invokeMethod(this, [this, arguments] { handleLaunch(arguments); }, Qt::QueuedConnection);
      });
      return {};
    case SingleInstance::Outcome::Forwarded: return LaunchSequence::handedOver();
    case SingleInstance::Outcome::ForwardFailed:
      return Error(kLaunchDomain, kForwardFailed, text("Another Instance of Skylark already running."));
    case SingleInstance::Outcome::Unavailable: return instance_->lastError();
  }
  return {};
}

void AppDelegate::rebuildAllAccounts() {
  AccountRebuild rebuild(DataFolder::root());
  const AccountRebuild::Plan plan = rebuild.plan();
  if (!plan.error.ok()) {
    log(QStringLiteral("[***ERROR***] Recovery Error %1").arg(plan.error.description));
    runWarning(text("Rebuild All Accounts"), plan.error.description, {QStringLiteral("Ok")});
    return;
  }
  if (plan.entries.isEmpty()) return;
  const int answer = runWarning(text("Rebuild All Accounts"),
                                text("These will be moved aside and fetched again:\n%1").arg(AccountRebuild::confirmationText(plan)),
                                {text("Rebuild"), text("Cancel")});
  if (answer != 0) return;
  const AccountRebuild::Report report = rebuild.run(*instance_);
  if (!report.error.ok()) {
    log(QStringLiteral("[***ERROR***] Recovery Error %1").arg(report.error.description));
    runWarning(text("Rebuild All Accounts"), report.error.description, {QStringLiteral("Ok")});
  } else if (!report.failed.isEmpty()) {
    for (const QString& f : report.failed) log(QStringLiteral("[***ERROR***] Recovery Error %1").arg(f));
    runWarning(text("Rebuild All Accounts"), text("Some items could not be moved:\n%1").arg(report.failed.join(QLatin1Char('\n'))),
               {QStringLiteral("Ok")});
  }
}

void AppDelegate::safeBootPrompt() {
  KitSafeBootPrompt prompt;
  safeBoot_ = SafeBoot::run(arguments_, QGuiApplication::queryKeyboardModifiers(), prompt, [this] { rebuildAllAccounts(); });
}

Error AppDelegate::perform(LaunchStep step) {
  switch (step) {
    case LaunchStep::SingleInstance: return takeInstanceLock();
    case LaunchStep::SafeBootPrompt: safeBootPrompt(); return {};
    case LaunchStep::BuildSwitches:
      Const::sharedConst().Initialize();
      Const::sharedConst().setSafeMode(safeMode());
      return {};
    case LaunchStep::InitializeLogic: {
      Error error;
      logic_ = composition_->buildController(&error);
      if (!logic_) return error.ok() ? Error(kLaunchDomain, 3, text("The application controller could not be made.")) : error;
      window_ = new MainWindow(logic_);
      return {};
    }
    case LaunchStep::SafeStart:
      CleanExit::safeStart(UserDefaults::standard(), logic_->basexGeneric(), [this](const QString& l) { log(l); });
      if (InterruptedSends::Outbox* outbox = controller_->outbox())
        InterruptedSends::recordAtStart(*outbox, [this](const QString& l) { log(l); });
      return {};
    case LaunchStep::NotificationDelegate: {
      notifications_ = composition_->buildNotifier();
      if (!notifications_) return {};
      if (auto targets = controller_->notificationTargets()) notificationActions_ = std::make_shared<NotificationActions>(targets);
      notifications_->setActivationHandler([this](const DesktopNotifications::Activation& a) {
        if (notificationActions_)
          notificationActions_->didActivate(a.id, a.userInfo, NotificationActions::Kind(int(a.kind)), a.response);
      });
      return {};
    }
    case LaunchStep::MainMenuController:
      menus_ = std::make_unique<AppMenus>(logic_, window_, AppMenus::Hooks{[this] { requestQuit(); }, [this] { Show(); }});
      // Inside the window: a bar without one is never shown on Linux desktops.
      if (window_) menus_->installBar(window_);
      // The sidebar's right-click on a folder pops up the folder menu.
      if (logic_)
        *logic_->folderMenuHook() = [menu = menus_->folderMenuRef()](const FolderPtr& folder, QWidget* at, QPoint point) {
          if (const auto m = menu.lock()) m->popUp(folder, at, point);
        };
      return {};
    case LaunchStep::HelpMenu: return {};  // the Help menu's links come with the main menu
    case LaunchStep::MenuItemTitles:
      if (menus_) MainMenuTitles::localizeItems(menus_->model().root());
      return {};
    case LaunchStep::TopMenuTitles:
      if (!menus_) return {};
      MainMenuTitles::localizeTopLevel(menus_->model().root());
      menus_->model().titlesChanged();
      return {};
    case LaunchStep::FileNotifications: return {};  // sleep, wake, links and files register themselves
    case LaunchStep::Hockey: return {};             // no crash reporter in this build
    case LaunchStep::WindowTitles:
      if (menus_) MainMenuTitles::retitleForStage2(menus_->model().root());
      return {};
    case LaunchStep::InitZeroLogin: return initZeroLogin();
    case LaunchStep::MainWindowDelegate:
      if (window_) window_->setCloseHandler([this] { return windowShouldClose(); });
      return {};
    case LaunchStep::CheckDock:
      if (logic_) logic_->Dock();  // the launcher's badge from the unread counts
      return {};
    case LaunchStep::PostInitialize: controller_->PostInitialize(); return {};
    case LaunchStep::AddMonitors:
      if (logic_ && menus_) {
        messageMenus_ = std::make_unique<AppMessageMenus>(logic_, *menus_, window_);
        messageMenus_->AddMonitors();
      }
      return {};
    case LaunchStep::ServicesProvider: return {};  // the desktop has no Services menu
  }
  return {};
}

// With no account the set-up opens in first-launch mode and start-up goes on without waiting for
// it: the account it adds is registered, loaded and started by the set-up itself. The demo's
// account is registered here, before the check, and started by PostInitialize like any other.
// The demo's rule waits for its folder, which the account lists after its first look at the
// server: asked again each second on the rules' own queue, for ten minutes at most.
void AppDelegate::storeDemoRule(const AccountModelPtr& account) {
  const auto rules = logic_ ? logic_->rules() : nullptr;
  if (!rules) return;
  auto tries = std::make_shared<int>(0);
  auto timer = new QTimer(this);
  timer->setInterval(1000);
  auto busy = std::make_shared<bool>(false);
  connect(timer, &QTimer::timeout, timer, [timer, rules, account, tries, busy] {
    if (*busy) return;
    if (++*tries > 600) {
      SystemLog(kLogWordError, QStringLiteral("The demo rule was not stored: the demo account never listed its folder"));
      timer->deleteLater();
      return;
    }
    *busy = true;
    auto stored = std::make_shared<bool>(false);
    QPointer<QTimer> alive(timer);
    rules->perform([account, stored](RuleStorage& s) { *stored = DemoAccount::storeRule(s, account); },
                   [alive, stored, busy] {
                     *busy = false;
                     if (*stored && alive) alive->deleteLater();
                   });
  });
  timer->start();
}

Error AppDelegate::initZeroLogin() {
  if (!logic_) {
    if (window_) window_->show();
    return {};
  }
  if (const auto registry = logic_->accounts()) {
    // The POP3 account first: a registration selects its account, and the demo opens on the
    // IMAP account's Inbox.
    const Registration pop = DemoAccount::registerPopFromEnvironment(
        *registry, [](const AccountModelPtr& account) { account->LoadAccount(false, {}); });
    if (pop.error) log(QStringLiteral("[***ERROR***] demo POP account: %1").arg(pop.error.description));
    if (DemoAccount::wantsExchange(DemoAccount::readDescription(qEnvironmentVariable(DemoAccount::kVariable)))) {
      const Registration exchange = DemoAccount::registerExchangeFromEnvironment(
          *registry, [](const AccountModelPtr& account) { account->LoadAccount(false, {}); });
      if (exchange.error) log(QStringLiteral("[***ERROR***] demo Exchange account: %1").arg(exchange.error.description));
    }
    // The demo's old mail: an mbox file imported once into the local account "Archive".
    const QString mbox = DemoAccount::archiveMbox(DemoAccount::readDescription(qEnvironmentVariable(DemoAccount::kVariable)));
    const Registration archive = DemoAccount::registerArchiveFromEnvironment(*registry, [mbox](const AccountModelPtr& account) {
      const auto local = std::dynamic_pointer_cast<LocalAccount>(account);
      if (local) local->ImportPaths({mbox}, local->GetStandardFolder(kFolderInbox), nullptr, {});
    });
    if (archive.error) log(QStringLiteral("[***ERROR***] demo archive: %1").arg(archive.error.description));
    const Registration demo = DemoAccount::registerFromEnvironment(
        *registry, [](const AccountModelPtr& account) { account->LoadAccount(false, {}); });
    if (demo.error) log(QStringLiteral("[***ERROR***] demo account: %1").arg(demo.error.description));
    if (demo.account && DemoAccount::wantsRule(DemoAccount::readDescription(qEnvironmentVariable(DemoAccount::kVariable))))
      storeDemoRule(demo.account);
    if (DemoAccount::wantsSpamFilter(DemoAccount::readDescription(qEnvironmentVariable(DemoAccount::kVariable))))
      if (const auto prefs = logic_->prefs(); prefs && !prefs->PrefUseSpamSieve()) prefs->SavePrefSpamSieve(true);
    // The demo's directory is linked off the main thread, as the secret store answers over D-Bus;
    // then the directory reads its settings again and says whether it is linked.
    if (const QString path = qEnvironmentVariable(DemoAccount::kVariable); !path.isEmpty()) {
      QPointer<AppDelegate> linker(this);
      ThreadPool::shared().submit(QueuePriority::Default, [linker, path, secrets = AccountServices::shared()->secrets,
                                                           registry = std::weak_ptr<AccountsController>(registry)] {
        if (!secrets) return;
        const Error linked = DemoAccount::linkDirectory(DemoAccount::readDescription(path), *secrets);
        reportError(linked, QStringLiteral("Linking the demo directory"));
        if (linked.ok())
          MainQueue::shared()->async([linker] {
            if (linker) linker->composition_->directoryLinkChanged();
          });
        // The demo's Gmail account once its saved sign-in is in the secret store.
        const QHash<QString, QString> servers = DemoAccount::readDescription(path);
        if (!DemoAccount::wantsGoogle(servers)) return;
        const Error kept = DemoAccount::keepGoogleSignIn(servers, *secrets);
        reportError(kept, QStringLiteral("Keeping the demo's Google sign-in"));
        // Registered here, as the set-up window registers on its queue: the registry's row and the
        // account's folder are written off the main thread.
        if (!kept.ok()) return;
        const auto accounts = registry.lock();
        if (!accounts) return;
        const Registration google = DemoAccount::registerGoogleFromEnvironment(
            *accounts, [](const AccountModelPtr& account) { account->LoadAccount(false, {}); });
        reportError(google.error, QStringLiteral("The demo Gmail account"));
      });
      // and, when the run asks for it, its Nextcloud server for files shared as links.
      const QHash<QString, QString> servers = DemoAccount::readDescription(path);
      if (const QString cloud = servers.value(QStringLiteral("SKYLARK_DEMO_NEXTCLOUD"));
          !cloud.isEmpty() && servers.value(QStringLiteral("SKYLARK_DEMO_NEXTCLOUD_LINK")) == QStringLiteral("1"))
        composition_->linkDemoCloud(cloud, servers.value(QStringLiteral("SKYLARK_DEMO_NEXTCLOUD_USER")),
                                    servers.value(QStringLiteral("SKYLARK_DEMO_NEXTCLOUD_PASSWORD")),
                                    [](Error e) { reportError(e, QStringLiteral("Linking the demo's Nextcloud server")); });
      // and its Dropbox, Google Drive and Box, as if signed in to in the browser.
      if (servers.value(QStringLiteral("SKYLARK_DEMO_BROWSER_LINKS")) == QStringLiteral("1"))
        composition_->linkDemoBrowserServices(servers, [](Error e) { reportError(e, QStringLiteral("Linking the demo's web services")); });
    }
  }
  QPointer<AppDelegate> self(this);
  AddAccountSetup::Hooks hooks;
  hooks.registry = [weak = std::weak_ptr<AppLogic>(logic_)] {
    const auto l = weak.lock();
    return l ? l->accounts() : nullptr;
  };
  hooks.showMainWindow = [self] {
    if (self) self->Show();
  };
  hooks.terminate = [self] {
    if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->requestQuit(); }, Qt::QueuedConnection);
  };
  hooks.importAccounts = [self] {
    if (self) self->showAccountImporter();
  };
  // No Exchange account can be kept yet; the demo and the journeys may still check one.
  hooks.exchangeAvailable = qEnvironmentVariable("SKYLARK_DEMO_EXCHANGE_CHECK") == QLatin1String("1");
  setup_ = AddAccountSetup::make(std::move(hooks));
  logic_->setAddAccountController(setup_.controller);
  installAccountImporter();
  if (logic_->InitZeroLogin()) {
    setup_.controller->ShowAddAccountFirstlaunch(true);
    return {};
  }
  // Started for a companion: the accounts and the channel run, the window waits for a command.
  if (window_ && !arguments_.contains(DockCommands::kBackground)) window_->show();
  return {};
}

// Settings files: the opened ones the user agreed to are registered and started by the importer
// (off the main thread), and File > Export Account Settings writes every account's. The other
// editions' accounts come through the import window, opened from the set-up's "Import Accounts"
// and the Accounts pane's add menu.
void AppDelegate::installAccountImporter() {
  const std::weak_ptr<AppLogic> weak = logic_;
  QPointer<AppDelegate> self(this);
  const auto importer = composition_->buildImporter([self, weak] {
    if (!self) return;
    // A first-launch set-up still open behind the summary closes once the files brought an
    // account: the main window now shows it.
    if (const auto l = weak.lock()) {
      const auto setup = l->addAccountControllerx();
      if (setup && setup->isPresenting() && setup->firstLaunch() && l->accounts() && !l->accounts()->isVoid())
        setup->HideLoginPanelx();
    }
    self->Show();
  });
  AccountImporterWindows::Hooks h;
  h.importer = importer;
  h.hasAccounts = [weak] {
    const auto l = weak.lock();
    return l && l->accounts() && !l->accounts()->isVoid();
  };
  h.reopenSetup = [weak](bool firstLaunch) {
    const auto l = weak.lock();
    if (const auto setup = l ? l->addAccountControllerx() : nullptr) setup->ShowAddAccountFirstlaunch(firstLaunch);
  };
  h.finished = [self, weak] {
    if (!self) return;
    self->Show();
    if (const auto l = weak.lock(); l && l->preferences()) l->preferences()->open();
  };
  importWindows_ = std::make_unique<AccountImporterWindows>(std::move(h));
  logic_->setImportAccounts([self] {
    if (self) self->showAccountImporter();
  });
}

void AppDelegate::showAccountImporter() {
  if (importWindows_) importWindows_->showAccountImporterInternal();
}

void AppDelegate::listenForSessionEnd() {
  if (signals_) return;
  signals_ = std::make_unique<QuitSignals>([this](QuitCause cause) { requestQuit(cause); });
}

// Why a quit asked for did not end the program yet, logged once for each new reason: a quit
// that seems to do nothing says what it waits for.
void AppDelegate::quitWaits(const char* why) {
  if (lastQuitWait_ == why) return;
  lastQuitWait_ = why;
  SystemLog(kLogWordDebug, QStringLiteral("Quit: %1").arg(QLatin1String(why)));
}

void AppDelegate::requestQuit(QuitCause cause) {
  if (!lastQuitWait_) quitWaits(cause == QuitCause::User ? "asked by the user" : "asked by the session");
  if (terminated_) return quitWaits("the program is ending already");
  if (sessionQuit_) return quitWaits("the session's quit is under way");
  if (cause != QuitCause::User) {
    // Nobody is at the screen to answer: a question would hold the program until it is killed.
    sessionQuit_ = true;
    if (finishingSends_) return;  // the user's quit is ending the sends already
    QPointer<AppDelegate> self(this);
    quit_->terminateForSession([self] {
      if (self) self->endForSession();
    });
    return;
  }
  if (finishingSends_) return quitWaits("the messages being sent finish first");
  if (quit_->shouldTerminate() != QuitProtocol::Reply::TerminateNow) return quitWaits(quit_->lastHold());
  if (controller_->LocalActivelySending() > 0) return finishSendsThenTerminate();
  terminateNow();
}

void AppDelegate::endForSession() {
  if (terminated_ || finishingSends_) return;
  if (controller_->LocalActivelySending() > 0) return finishSendsThenTerminate();
  terminateNow();
}

void AppDelegate::finishSendsThenTerminate() {
  finishingSends_ = true;
  // The event loop runs meanwhile: the wait is the outbox's, its end comes back as an event.
  if (const int committed = controller_->LocalAwaitingAnswer(); committed > 0) {
    auto* label = new QLabel;
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setWindowTitle(QStringLiteral("Skylark"));
    label->setMargin(24);
    label->setText(text("Waiting up to %1 seconds for the server to confirm %2 sent message(s) before quitting…")
                       .arg(kQuitAnswerWait.count())
                       .arg(committed));
    label->show();
    sendsWindow_ = label;
  }
  QPointer<AppDelegate> self(this);
  controller_->finishSending(kQuitAnswerWait, [self] {
    if (!self) return;
    if (self->sendsWindow_) self->sendsWindow_->close();
    self->finishingSends_ = false;
    self->terminateNow();
  });
}

void AppDelegate::terminateNow() {
  applicationWillTerminate();
  // Not quit(): that first closes every window and gives up when one refuses, as the main window
  // does when it turns its own close into a quit.
  QCoreApplication::exit(0);
}

void AppDelegate::applicationWillTerminate() {
  if (terminated_ || !logic_) return;
  terminated_ = true;
  if (messageMenus_) messageMenus_->RemoveMonitors();
  // The one place the main thread may wait: the stores' queues are drained and closed before the
  // process ends. Bounded: a quit past the limit is reported.
  ThreadFaults::Allowance quitting(QStringLiteral("the quit's closing of the stores"), kQuitWaitLimit);
  // The controller logs its closings' errors and writes the clean-exit marker as its last step,
  // only when every store closed without an error.
  controller_->Terminate(quit_->dirtyClose());
  logic_->SaveSplit();
}

void AppDelegate::handleLaunch(const QStringList& arguments) {
  // Any later launch is a "reopen": a scheduled quit still waiting is withdrawn.
  quit_->reopen();
  const std::vector<DockCommand> commands = DockCommands::in(arguments);
  QStringList rest = SafeBoot::forwardable(arguments);
  for (DockCommand c : commands) rest.removeAll(DockCommands::argument(c));
  const bool background = rest.removeAll(DockCommands::kBackground) > 0;
  if (!rest.isEmpty()) controller_->openArguments(rest);
  if (commands.empty() && rest.isEmpty() && !background) Show();
  for (DockCommand c : commands) {
    switch (c) {
      case DockCommand::GetNewMail: GetNewMail(); break;
      case DockCommand::ComposeNewMessage: ComposeNewMessage(); break;
      case DockCommand::ShowMainWindow: ShowMainWindow(); break;
    }
  }
}

void AppDelegate::GetNewMail() {
  controller_->RefreshMailsInbox();
  LogController::sharedcontroller().TrackEventVersionActionAccount(QStringLiteral("AppDelegate_RefreshMail"));
}

void AppDelegate::ComposeNewMessage() {
  if (window_) window_->activateWindow();
  controller_->NewWindowMessage();
  LogController::sharedcontroller().TrackEventVersionActionAccount(QStringLiteral("AppDelegate_NewMessage"));
}

void AppDelegate::ShowMainWindow() { Show(); }

void AppDelegate::Show(std::function<void()> completion) {
  if (controller_->isVoidAccounts()) return;
  QPointer<AppDelegate> self(this);
  QTimer::singleShot(0, this, [self, completion = std::move(completion)] {
    if (!self) return;
    if (MainWindow* w = self->window_) {
      w->show();
      w->raise();
      w->activateWindow();
    }
    if (completion) completion();
  });
}

bool AppDelegate::windowShouldClose() {
  const qint64 status = logic_ && logic_->prefs() ? logic_->prefs()->PrefDockIconStatus() : 0;
  if (DockIconPolicy::closesToTray(status, QSystemTrayIcon::isSystemTrayAvailable())) {
    quitWaits("the window closed to the tray: the program runs on");
    return true;  // hidden, still running
  }
  QMetaObject::invokeMethod(this, [this] { requestQuit(); }, Qt::QueuedConnection);
  return false;
}

void AppDelegate::AssignBadge(const QString& text) {
  if (logic_) logic_->app()->SetDockBadge(text);
}

}  // namespace skylark
