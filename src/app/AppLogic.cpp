// The application controller on Qt Widgets: the ports' widget sides and the main window's views.
#include "app/AppLogic.h"


#include "app/AppBarPorts.h"
#include "app/AppDesktop.h"
#include "app/AppMenus.h"
#include "app/AppOutbox.h"
#include "app/AppDialogs.h"
#include "app/AppPrintService.h"
#include "app/logic/MessageCommands.h"
#include "model/AddressModel.h"
#include "app/AppFocusProvider.h"
#include "app/AppWindowService.h"
#include "app/DockStandIns.h"
#include "app/SidebarWiring.h"
#include "app/StatusView.h"
#include "app/TrayItem.h"
#include "app/SoundEffectPlayer.h"
#include "accounts/ConnectionQueue.h"
#include "app/logic/AccountWiring.h"
#include "model/DetailPorts.h"
#include "ops/Operations.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ExtensionChannel.h"
#include "app/logic/OperationsWiring.h"
#include "app/logic/RecordServices.h"
#include "app/logic/StandardLogicParts.h"
#include "app/AppConversationActions.h"
#include "core/LogSink.h"
#include "accounts/AccountWatchers.h"
#include "accounts/AccountsController.h"
#include "backends/imap/ImapAccountObject.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "accounts/NewMailNotifier.h"
#include "model/FolderModel.h"
#include "ui/list/MessageListController.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KStatusItem.h"
#include "platform/ui/KView.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/Panel.h"
#include "app/ListAccountNeighbour.h"
#include "app/LogicListEnvironment.h"
#include "app/LogicMessageList.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/BarView.h"
#include "ui/main/MainView.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/ThemeController.h"
#include "ui/main/TolmSplit.h"
#include "ui/reader/LightModelFacts.h"
#include "app/LogicConversation.h"
#include "ui/reader/RemoteImageDecision.h"
#include "app/AppDocuments.h"
#include "app/logic/MessageCommands.h"

namespace skylark {

namespace {

// The outbox's hooks into the controller: the lists follow its rows (one refresh for a burst of
// changes), and what the user must know becomes a desktop notification.
std::shared_ptr<AppOutbox> MakeAppOutbox(std::weak_ptr<AppLogic> weak) {
  AppOutbox::Hooks hooks;
  auto pending = std::make_shared<std::atomic<bool>>(false);
  hooks.changed = [weak, pending](const LightModelPtr&) {
    if (pending->exchange(true)) return;
    MainQueue::shared()->async([weak, pending] {
      pending->store(false);
      const auto self = weak.lock();
      if (!self) return;
      NotificationCenter::defaultCenter().post(Notification(QStringLiteral("localSendingUpdate")));
      const FolderPtr folder = self->selectedFolderx();
      const qint64 code = folder ? folder->standardFolderid() : 0;
      if (const auto list = self->messageList(); list && (code == kFolderSending || code == kFolderSentMail))
        list->RefreshMessageTableForSelectedFolder(false);
    });
  };
  hooks.notify = [weak](const LightModelPtr& message, const QString& text) {
    const QString subject = message ? message->subjectString() : QString();
    MainQueue::shared()->async([weak, subject, text] {
      const auto self = weak.lock();
      const auto center = self ? self->notificationCenter() : nullptr;
      if (!center) return;
      UserNotification n;
      n.title = subject.isEmpty() ? QStringLiteral("A message was not sent") : subject;
      n.informativeText = text;
      n.hasActionButton = false;
      center->deliver(n);
    });
  };
  hooks.sendDelay = [weak] {
    const auto self = weak.lock();
    const auto prefs = self ? self->prefs() : nullptr;
    return prefs ? double(std::max<qint64>(0, prefs->PrefSendDelay())) : 0.0;
  };
  return AppOutbox::create(std::move(hooks));
}

// The program's steps, with the split positions of the main window saved at quit.
class AppLogicParts : public StandardLogicParts {
 public:
  std::function<void()> split;
  std::shared_ptr<Operations> history;
  std::shared_ptr<AppOutbox> outbox;
  QString outboxFolder;
  void saveSplit() override {
    if (split) split();
  }
  // The operation history is loaded from Local.db before any account starts its connections.
  std::shared_ptr<AccountsController> createRegistry() override {
    if (outbox) outbox->joinAccounts();
    StartOperationHistory(history, dbLocalData());
    auto registry = StandardLogicParts::createRegistry();
    // The outbox loads on its own queue once the accounts its rows name exist.
    if (outbox) outbox->open(dbLocalData(), outboxFolder);
    return registry;
  }
  std::shared_ptr<SendingQueuePart> sendingQueue() override {
    return outbox ? outbox->sendingQueue() : StandardLogicParts::sendingQueue();
  }
  // Every queued write of the history reaches the file before it closes.
  Error closeLocalDb() override {
    if (outbox) outbox->close();
    if (history) history->store().flush();
    return StandardLogicParts::closeLocalDb();
  }
};

}  // namespace

// What the preference store asks of the window (its full-screen state, a new split layout) and the
// two badges: the launcher's count (LauncherEntry) and the tray item's.
class AppLogic::Shell : public AppShell {
 public:
  explicit Shell(AppLogic* logic) : logic_(logic) {}
  bool windowIsFullScreen() const override {
    const KWindow* w = logic_->window();
    return w && w->windowIsFullScreen();
  }
  void SplitResized() override {
    if (MainView* v = logic_->mainViewx()) v->splitX()->SplitResized();
  }
  void SetDockBadge(const QString& text) override {
    if (!badge_) badge_ = std::make_unique<LauncherBadge>();
    badge_->assignBadge(text);
  }
  void CreateStatusBar() override {
    TrayItem* tray = logic_->trayItem_;
    if (!tray || tray->exists()) return;
    const qint64 status = logic_->prefs() ? logic_->prefs()->PrefDockIconStatus() : 0;
    const qint64 mode = TrayItem::effectiveMode(status, KStatusItem::available());
    tray->CreateStatusBar(mode == 2 ? 2 : 0);
  }
  void RemoveStatusBar() override {
    if (TrayItem* tray = logic_->trayItem_) tray->RemoveStatusBar();
  }
  void AssignBadge(const QString& text) override {
    if (logic_->statusView_) logic_->statusView_->AssignBadge(text);
  }

 private:
  AppLogic* logic_;
  std::unique_ptr<LauncherBadge> badge_;  // made on first use: tests without a bus never make one
};

AppLogic::AppLogic(std::shared_ptr<LogicParts> parts, LogicPorts ports, std::shared_ptr<AppWindowService> windows)
    : LogicCore(std::move(parts), std::move(ports), UserDefaults::standard()),
      shell_(std::make_shared<Shell>(this)),
      windows_(std::move(windows)) {
  setAppShell(shell_);
}

// Never touches a global: tearDown did, and a controller let go by a static destructor would find
// the globals gone before it.
AppLogic::~AppLogic() = default;

void AppLogic::tearDown() {
  if (tornDown_) return;
  tornDown_ = true;
  entryPoints_.reset();
  DetailSettings::install(nullptr);
  watchers_.reset();
  ConnectionQueue::setShared(nullptr);
  ImapAccountObject::Uninstall();
  LogicRecordServices::uninstall(recordServices_);
  Operations::setShared(nullptr);
  AccountsController::setShared(nullptr);
  AccountServices::reset();
  if (Logic::sharedLogic().get() == this) Logic::setSharedLogic(nullptr);
}

std::shared_ptr<AppShell> AppLogic::app() const { return shell_; }

std::shared_ptr<AppLogic> AppLogic::InitializeLogic(Error* error) {
  auto parts = std::make_shared<AppLogicParts>();
  auto windows = std::make_shared<AppWindowService>();
  auto dialogs = std::make_shared<AppDialogs>(windows);
  // Printing reaches the controller and the reading pane's image decisions once they exist.
  auto printFor = std::make_shared<std::weak_ptr<AppLogic>>();
  AppPrintService::Hooks printHooks;
  printHooks.printMessageView = [printFor](const std::shared_ptr<void>& job, const QString& title) {
    if (const auto self = printFor->lock()) self->messageCommands().PrintMessageView(job, title);
  };
  printHooks.remoteAllowed = [printFor](const LightModelPtr& message) {
    const auto self = printFor->lock();
    return self && message && self->remoteContentAllowedFor(message);
  };
  printHooks.alert = [dialogs](const QString& text, const QString& detail) {
    dialogs->runModal(AlertRequest{Error(kSkylarkErrorDomain, 1, text), text, detail, {}, {}, false});
  };
  auto focus = std::make_shared<AppFocusProvider>(windows);
  LogicPorts ports{focus, windows, dialogs, std::make_shared<AppDesktop>(),
                   std::make_shared<SoundEffectPlayer>(), AppPrintService::create(std::move(printHooks))};
  auto logic = std::make_shared<AppLogic>(parts, std::move(ports), windows);
  *printFor = logic;
  std::weak_ptr<AppLogic> weak = logic;
  parts->split = [weak] {
    if (const auto self = weak.lock()) self->SaveSplit();
  };
  Logic::setSharedLogic(logic);
  // The composition root of the accounts: every back end's neighbours, with the parts not built
  // yet as named stand-ins (AccountWiring::unbuiltParts), made before any account is, so IMAP
  // accounts are made with their back end; and the body prefetch over the same parts.
  AccountWiring::Parts wired = AccountWiring::unbuiltParts();
  // The outbox: what is waiting to be sent, the quick replies' way out, the list's Sending folder.
  logic->outbox_ = MakeAppOutbox(weak);
  parts->outbox = logic->outbox_;
  parts->outboxFolder = DataFolder::root() + QStringLiteral("/Outbox");
  // The message list, on the interface's clock; it is the controller's list and the accounts'.
  ListNeighbours listParts;
  listParts.localCopies = logic->outbox_->localCopies();
  logic->list_ = MakeMessageListForLogic(logic, std::make_shared<SchedulerListClock>([](auto delay, Block block) {
    KScheduler::shared().after(delay, KScheduler::mainQueue(), std::move(block));
  }), std::move(listParts));
  wired.list = std::make_shared<ListAccountNeighbour>(logic->list_, logic);
  focus->setListSelection([weak](bool threaded) {
    const auto self = weak.lock();
    if (!self || !self->list_) return QList<LightModelPtr>{};
    return self->ThreadCheck(self->list_->GetSelectedMessages(), threaded);
  });
  // The operation history and its undo stack (Edit ▸ Undo), over the controller and the list.
  auto undo = UndoStack::create();
  undo->setNotice([](const QString& text) { AccountServices::shared()->postError(text); });
  parts->history = Operations::create(nullptr, undo, std::make_shared<LogicOpsList>(logic, wired.list));
  wired.history = std::make_shared<HistoryPart>(parts->history);
  // The records' and folders' neighbours: the selection, the registry, attachments, the list.
  LogicRecordServices::Hooks recordHooks;
  recordHooks.color = [](RecordColor which) {
    const Colors& table = Colors::sharedColors();
    switch (which) {
      case RecordColor::PostHigh: return table.postHigh();
      case RecordColor::PostMedium: return table.postMedium();
      case RecordColor::PostLow: return table.postLow();
      case RecordColor::Icon: return table.iconColor();
      case RecordColor::White: return table.whiteColor();
    }
    return QColor();
  };
  recordHooks.newMessageTo = [weak](const AddressPtr& address) {
    const auto self = weak.lock();
    if (const auto entry = self ? self->entryPoints_ : nullptr) entry->newMessageTo(address);
  };
  recordHooks.removeRows = [weak, list = wired.list](const QList<LightModelPtr>& records) {
    const auto self = weak.lock();
    if (self && list) list->RemoveLayoutMessages(self->selectedFolderx(), records);
  };
  logic->recordServices_ = std::make_shared<LogicRecordServices>(logic, std::move(recordHooks));
  LogicRecordServices::install(logic->recordServices_);
  logic->conversationActions_ = std::make_shared<AppConversationActions>(logic);
  logic->conversation_ = std::make_unique<LogicConversation>(logic, logic->list_, logic->conversationActions_,
                                                             logic->outbox_->makeQuickReplySending());
  windows->setDocumentMaker(std::make_shared<AppDocuments>(AppDocuments::Ports{
      [weak]() -> std::shared_ptr<BodyLayoutController> {
        const auto self = weak.lock();
        return self && self->conversation_ ? self->conversation_->documentController() : nullptr;
      },
      [weak](const LightModelPtr& m) -> std::optional<QByteArray> {
        const auto self = weak.lock();
        return self ? self->messageCommands().rawMessage(m) : std::nullopt;
      },
      nullptr}));
  logic->wiring_ = std::make_shared<AccountWiring>(logic, std::move(wired));
  ImapAccountObject::Install({logic->wiring_->sync(), logic->wiring_->operations()});
  ConnectionQueue::setShared(std::make_shared<ConnectionQueue>(logic->wiring_->prefetch()));
  const Error started = logic->LogicCore::InitializeLogic();
  if (error) *error = started;
  if (!started.ok()) {
    Logic::setSharedLogic(nullptr);
    return nullptr;
  }
  if (const auto registry = logic->accounts()) logic->watchers_ = AccountWatchers::Start(registry);
  // The records' outbox port is the outbox from here on.
  if (const auto store = logic->outbox_->store()) {
    ModelServices services = ModelServices::get();
    services.outbox = store;
    ModelServices::install(std::move(services));
  }
  logic->entryPoints_ = EntryPoints::forLogic(logic);
  // Without the channel the companions cannot reach the program; the program itself still works.
  if (const Error channel = logic->entryPoints_->startExtensionChannel(logic->basexGroup(), ExtensionChannel::defaultServerName());
      !channel.ok())
    SystemLog(kLogWordError, QStringLiteral("The companions' channel: %1").arg(channel.description));
  return logic;
}

bool AppLogic::remoteContentAllowedFor(const LightModelPtr& message) {
  RemoteImageInputs in;
  if (const auto p = prefs()) in.autoLoadImage = p->PrefAutoLoadImage();
  if (const FolderPtr folder = selectedFolderx()) in.spamFolderSelected = folder->standardFolderid() == kFolderSpam;
  in.messageInSpam = message->isSpam();
  // The message as its page names it, so a file's message finds the answer given for it alone.
  const MessageKey key = LightModelFacts().keyOf(*message);
  ShownMessage shown;
  shown.account = key.account;
  shown.row = key.rowid;
  if (const AddressPtr sender = message->addr()) shown.senderAddress = sender->mail().value_or(QString());
  shown.fromFile = message->isEml();
  readPermissions(in, conversation_ ? conversation_->imagePermissions() : nullptr, shown);
  return remoteContentAllowed(in);
}

std::shared_ptr<ThemeList> AppLogic::MakeThemeController() const {
  auto themes = std::make_shared<ThemeController>();
  // Each theme chosen reaches the message list's row heights at once.
  std::weak_ptr<const LogicCore> weak = weak_from_this();
  themes->setTemacorrenteCache([weak](qint64 theme) {
    const auto self = std::static_pointer_cast<const AppLogic>(weak.lock());
    if (const auto list = self ? self->messageList() : nullptr) list->setTemacorrenteCache(theme);
  });
  return themes;
}

std::shared_ptr<BodyLayoutController> AppLogic::conversation() const {
  return conversation_ ? conversation_->controller() : nullptr;
}

UserDefaults& AppLogic::userDefaults() const { return UserDefaults::standard(); }

MainView* AppLogic::InitializeViews(KWindow* window) {
  window_ = window;
  windows_->setMainWindow(window);
  KView* content = window->contentView();
  const QSizeF size = content->frame().size();
  const double bar = BarView::kHeight;
  QPointer<KWindow> guarded(window);
  barPorts_ = std::make_shared<AppBarPorts>(std::static_pointer_cast<AppLogic>(shared_from_this()),
                                            [guarded](const QString& what) { AppMenus::notAvailable(guarded, what); });
  barView_ = new BarView(QRectF(0, 0, size.width(), bar), barPorts_, prefs(), userDefaults(), OSXVERSION());
  mainView_ = new MainView(QRectF(0, bar, size.width(), std::max(0.0, size.height() - bar)), prefs(), userDefaults(), OSXVERSION());
  content->addSubview(mainView_);
  content->addSubview(barView_);
  barView_->setWindow(window);
  barView_->setMainView(mainView_);
  barPorts_->attach(barView_);
  ShowMessageListInPane(list_, std::static_pointer_cast<LogicCore>(shared_from_this()), *mainView_->mv());
  installSidebar(mainView_, shared_from_this(), folderMenu_);
  return mainView_;
}

void AppLogic::SaveSplit() {
  if (mainView_) mainView_->SaveSplit();
}

Panel* AppLogic::ShowPanel(KView* view, KWindow* referenceWin) { return skylark::ShowPanel(view, referenceWin); }

QPointer<Panel> AppLogic::ShowModalPanel(KView* view, bool borderless, const QString& title) {
  return skylark::ShowModalPanel(view, borderless, title);
}

void AppLogic::HideSheetPanel(QWidget* window) { skylark::HideSheetPanel(window); }

void AppLogic::HideModalPanel(QWidget* window) { skylark::HideModalPanel(window); }

void AppLogic::setStatusItem(TrayItem* tray, std::shared_ptr<StatusView> view) {
  trayItem_ = tray;
  statusView_ = std::move(view);
}

}  // namespace skylark
