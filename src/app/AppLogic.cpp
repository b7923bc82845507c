// The application controller on Qt Widgets: the ports' widget sides and the main window's views.
#include "app/AppLogic.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "app/AppDesktop.h"
#include "app/AppDialogs.h"
#include "app/AppFocusProvider.h"
#include "app/AppWindowService.h"
#include "app/SoundEffectPlayer.h"
#include "app/logic/StandardLogicParts.h"
#include "accounts/AccountWatchers.h"
#include "accounts/AccountsController.h"
#include "backends/imap/ImapAccountObject.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KView.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/Panel.h"
#include "ui/main/MainView.h"
#include "ui/main/ThemeController.h"
#include "ui/main/TolmSplit.h"

namespace skylark {

namespace {

// The program's steps, with the split positions of the main window saved at quit.
class AppLogicParts : public StandardLogicParts {
 public:
  std::function<void()> split;
  void saveSplit() override {
    if (split) split();
  }
};

}  // namespace

// What the preference store asks of the window (its full-screen state, a new split layout) and the
// two badges: the launcher's count through com.canonical.Unity.LauncherEntry and the status item.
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
    bool number = false;
    const qint64 count = text.toLongLong(&number);
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/org/skylark/Launcher"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QStringLiteral("application://skylark.desktop")
           << QVariantMap{{QStringLiteral("count"), number ? count : 0},
                          {QStringLiteral("count-visible"), number && count > 0}};
    QDBusConnection::sessionBus().send(update);
  }
  void CreateStatusBar() override {
    if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(QGuiApplication::windowIcon());
    tray_->show();
  }
  void RemoveStatusBar() override {
    delete tray_;
    tray_ = nullptr;
  }
  void AssignBadge(const QString& text) override {
    if (tray_) tray_->setToolTip(text.isEmpty() ? QStringLiteral("Skylark") : QStringLiteral("Skylark (%1)").arg(text));
  }
  ~Shell() override { delete tray_; }

 private:
  AppLogic* logic_;
  QPointer<QSystemTrayIcon> tray_;
};

AppLogic::AppLogic(std::shared_ptr<LogicParts> parts, LogicPorts ports, std::shared_ptr<AppWindowService> windows)
    : LogicCore(std::move(parts), std::move(ports), UserDefaults::standard()),
      shell_(std::make_shared<Shell>(this)),
      windows_(std::move(windows)) {
  setAppShell(shell_);
}

AppLogic::~AppLogic() = default;

std::shared_ptr<AppShell> AppLogic::app() const { return shell_; }

std::shared_ptr<AppLogic> AppLogic::InitializeLogic(Error* error) {
  auto parts = std::make_shared<AppLogicParts>();
  auto windows = std::make_shared<AppWindowService>();
  LogicPorts ports{std::make_shared<AppFocusProvider>(windows), windows, std::make_shared<AppDialogs>(windows),
                   std::make_shared<AppDesktop>(), std::make_shared<SoundEffectPlayer>()};
  auto logic = std::make_shared<AppLogic>(parts, std::move(ports), windows);
  std::weak_ptr<AppLogic> weak = logic;
  parts->split = [weak] {
    if (const auto self = weak.lock()) self->SaveSplit();
  };
  Logic::setSharedLogic(logic);
  // Before any account is made: IMAP accounts are then made with their back end.
  ImapAccountObject::Install();
  const Error started = logic->LogicCore::InitializeLogic();
  if (error) *error = started;
  if (!started.ok()) {
    Logic::setSharedLogic(nullptr);
    return nullptr;
  }
  if (const auto registry = logic->accounts()) logic->watchers_ = AccountWatchers::Start(registry);
  return logic;
}

std::shared_ptr<ThemeList> AppLogic::MakeThemeController() const { return std::make_shared<ThemeController>(); }

UserDefaults& AppLogic::userDefaults() const { return UserDefaults::standard(); }

MainView* AppLogic::InitializeViews(KWindow* window) {
  window_ = window;
  windows_->setMainWindow(window);
  KView* content = window->contentView();
  mainView_ = new MainView(QRectF(QPointF(0, 0), content->frame().size()), prefs(), userDefaults(), OSXVERSION());
  content->addSubview(mainView_);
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

}  // namespace skylark
