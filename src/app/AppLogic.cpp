// The application controller's start-up steps for the first window.
#include "app/AppLogic.h"

#include "backends/imap/ImapAccountObject.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KView.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/Panel.h"
#include "ui/main/MainView.h"
#include "ui/main/ThemeController.h"
#include "ui/main/TolmSplit.h"

namespace skylark {

// What the preference store asks of the window: its full-screen state and a new split layout.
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

 private:
  AppLogic* logic_;
};

AppLogic::AppLogic() : shell_(std::make_shared<Shell>(this)) {}

AppLogic::~AppLogic() = default;

std::shared_ptr<AppShell> AppLogic::app() const { return shell_; }

std::shared_ptr<AppLogic> AppLogic::InitializeLogic(Error* error) {
  auto logic = std::make_shared<AppLogic>();
  const Error prepared = DataFolder::prepare();
  if (error) *error = prepared;
  if (!prepared.ok()) return nullptr;
  Logic::setSharedLogic(logic);
  // Before any account is made: IMAP accounts are then made with their back end.
  ImapAccountObject::Install();
  logic->setPrefs(PreferenceModel::LoadPrefs(logic));
  return logic;
}

std::shared_ptr<ThemeList> AppLogic::MakeThemeController() const { return std::make_shared<ThemeController>(); }

UserDefaults& AppLogic::userDefaults() const { return UserDefaults::standard(); }

MainView* AppLogic::InitializeViews(KWindow* window) {
  window_ = window;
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
