// The application controller on Qt Widgets: the ports' widget sides and the main window's views.
#include "app/window/AppLogic.h"


#include "app/window/AppBarPorts.h"
#include "app/window/AppDesktop.h"
#include "app/window/AppMenus.h"
#include "app/outbox/AppOutbox.h"
#include "app/window/AppDialogs.h"
#include "app/window/AppPrintService.h"
#include "app/logic/MessageCommands.h"
#include "model/AddressModel.h"
#include "app/window/AppFocusProvider.h"
#include "app/window/AppWindowService.h"
#include "app/window/DockStandIns.h"
#include "app/window/SidebarWiring.h"
#include "app/window/StatusView.h"
#include "app/window/TrayItem.h"
#include "app/window/SoundEffectPlayer.h"
#include "accounts/ConnectionQueue.h"
#include "app/logic/AccountWiring.h"
#include "model/DetailPorts.h"
#include "ops/Operations.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ExtensionChannel.h"
#include "app/logic/OperationsWiring.h"
#include "app/logic/RecordServices.h"
#include "app/logic/StandardLogicParts.h"
#include "app/window/AppConversationActions.h"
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
#include "app/window/ListAccountNeighbour.h"
#include "app/window/LogicListEnvironment.h"
#include "app/window/LogicMessageList.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/BarView.h"
#include "ui/main/MainView.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/ThemeController.h"
#include "ui/main/TolmSplit.h"
#include "ui/reader/LightModelFacts.h"
#include "app/window/LogicConversation.h"
#include "ui/reader/RemoteImageDecision.h"
#include "app/window/AppDocuments.h"
#include "app/logic/MessageCommands.h"

namespace skylark {

// What the preference store asks of the window (its full-screen state, a new split layout) and the
// two badges: the launcher's count (LauncherEntry) and the tray item's.
class AppLogic::Shell : public AppShell {
 public:
  // The pointer back is not owning: the controller holds the shell, and the shell's calls are
  // valid only while the controller lives. As a nested class it reads the controller's private
  // members directly.
  explicit Shell(AppLogic* logic) : logic_(logic) {}
  // window() is null until InitializeViews has run and again once the window is deleted; both
  // count as not full screen.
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
    // Nothing happens before setStatusItem has run, and a tray item that exists already is not
    // made a second time.
    if (!tray || tray->exists()) return;
    const qint64 status = logic_->prefs() ? logic_->prefs()->PrefDockIconStatus() : 0;
    const qint64 mode = TrayItem::effectiveMode(status, KStatusItem::available());
    // Only mode 2 is passed on as it is; an effective mode of 1, for instance, becomes 0. Missing
    // preferences count as status 0 before effectiveMode weighs it against whether a tray is
    // available.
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

// Never touches a global: the composition root took them back before it lets go of the
// controller, and a controller let go by a static destructor would find the globals gone.
AppLogic::~AppLogic() = default;

std::shared_ptr<AppShell> AppLogic::app() const { return shell_; }

void AppLogic::join(AppLogicParts parts) {
  // A flag marks the hand-over, not a look at the parts, so even a first set with empty members
  // counts. Keeping the first set means that parts already given out by the accessors stay the
  // ones in use.
  if (handedOver_) {
    SystemLog(kLogWordError, QStringLiteral("The controller's parts were handed over twice: the first stay"));
    return;
  }
  handedOver_ = true;
  joined_ = std::move(parts);
}

std::shared_ptr<SpamFilter> AppLogic::sharedSpam() const { return joined_.wiring ? joined_.wiring->parts().spamBridge : nullptr; }

// Collects the facts and leaves the verdict to remoteContentAllowed. The message must not be null.
// Without preferences or a selected folder the matching inputs keep their defaults, and before
// join the permissions are passed as null.
bool AppLogic::remoteContentAllowedFor(const LightModelPtr& message, const QString& senderMail) {
  RemoteImageInputs in;
  if (const auto p = prefs()) in.autoLoadImage = p->PrefAutoLoadImage();
  if (const FolderPtr folder = selectedFolderx()) in.spamFolderSelected = folder->standardFolderid() == kFolderSpam;
  in.messageInSpam = message->isSpam();
  // The message as its page names it, so a file's message finds the answer given for it alone.
  const MessageKey key = LightModelFacts().keyOf(*message);
  ShownMessage shown;
  shown.account = key.account;
  shown.row = key.rowid;
  shown.senderAddress = senderMail;
  shown.fromFile = message->isEml();
  readPermissions(in, joined_.conversation ? joined_.conversation->imagePermissions() : nullptr, shown);
  return remoteContentAllowed(in);
}

std::shared_ptr<ThemeList> AppLogic::MakeThemeController() const {
  // The callback lives inside the theme list, so it holds the controller weakly and cannot keep it
  // alive. weak_from_this is empty until a shared_ptr owns the controller, so a call from the
  // constructor would give a list that reaches no message list.
  auto themes = std::make_shared<ThemeController>();
  // Each theme chosen reaches the message list's row heights at once.
  std::weak_ptr<const LogicCore> weak = weak_from_this();
  themes->setTemacorrenteCache([weak](qint64 theme) {
    const auto self = std::static_pointer_cast<const AppLogic>(weak.lock());
    // The list is looked up at each theme change, so one joined after the theme list was made is
    // still reached.
    if (const auto list = self ? self->messageList() : nullptr) list->setTemacorrenteCache(theme);
  });
  return themes;
}

std::shared_ptr<BodyLayoutController> AppLogic::conversation() const {
  return joined_.conversation ? joined_.conversation->controller() : nullptr;
}

UserDefaults& AppLogic::userDefaults() const { return UserDefaults::standard(); }

// Call this after join, because the joined list and row pictures are wired in here, and only on a
// controller held by a shared_ptr, because shared_from_this throws otherwise. The window must not
// be null.
MainView* AppLogic::InitializeViews(KWindow* window) {
  window_ = window;
  windows_->setMainWindow(window);
  KView* content = window->contentView();
  const QSizeF size = content->frame().size();
  const double bar = BarView::kHeight;
  // The notice callback may run after the window is gone; the guarded pointer then hands
  // notAvailable a null window, which it accepts.
  QPointer<KWindow> guarded(window);
  barPorts_ = std::make_shared<AppBarPorts>(std::static_pointer_cast<AppLogic>(shared_from_this()),
                                            [guarded](const QString& what) { AppMenus::notAvailable(guarded, what); });
  barView_ = new BarView(QRectF(0, 0, size.width(), bar), barPorts_, prefs(), userDefaults(), OSXVERSION());
  // The main view starts where the bar ends. With the bar at 38 and a content of 1000 by 700 it
  // gets y 38 and height 662; a content lower than the bar gives height 0 instead of a negative
  // one.
  mainView_ = new MainView(QRectF(0, bar, size.width(), std::max(0.0, size.height() - bar)), prefs(), userDefaults(), OSXVERSION());
  // The bar stands above the panes, not over them: the list keeps no room under it.
  if (MessagesView* list = mainView_->mv()) list->setTopInset(0);
  content->addSubview(mainView_);
  content->addSubview(barView_);
  barView_->setWindow(window);
  barView_->setMainView(mainView_);
  // The bar and its ports need each other: the ports are made first because the bar's constructor
  // takes them, and they learn of the bar here.
  barPorts_->attach(barView_);
  ShowMessageListInPane(joined_.list, std::static_pointer_cast<LogicCore>(shared_from_this()), *mainView_->mv(),
                        joined_.rowPictures);
  // The sidebar gets the shared hook object, which the main menu fills later.
  installSidebar(mainView_, shared_from_this(), folderMenu_);
  return mainView_;
}

void AppLogic::SaveSplit() {
  // Does nothing before the views exist, so termination may call it after a start that never
  // reached InitializeViews.
  if (mainView_) mainView_->SaveSplit();
}

// The qualified name matters in these four methods: without it the member would find itself first
// and call itself without end.
Panel* AppLogic::ShowPanel(KView* view, KWindow* referenceWin) { return skylark::ShowPanel(view, referenceWin); }

QPointer<Panel> AppLogic::ShowModalPanel(KView* view, bool borderless, const QString& title) {
  return skylark::ShowModalPanel(view, borderless, title);
}

void AppLogic::HideSheetPanel(QWidget* window) { skylark::HideSheetPanel(window); }

void AppLogic::HideModalPanel(QWidget* window) { skylark::HideModalPanel(window); }

void AppLogic::setStatusItem(TrayItem* tray, std::shared_ptr<StatusView> view) {
  // The tray item is only watched, through a QPointer, so its owner may delete it first; the view
  // is shared.
  trayItem_ = tray;
  statusView_ = std::move(view);
}

}  // namespace skylark
