// The application controller as far as the first window needs it: the data folders, the
// preferences with their theme list, the main window's views and the sheet and panel operations.
#pragma once

#include <QPointer>

#include <memory>

#include "core/Logic.h"
#include "platform/foundation/Error.h"

namespace skylark {

class KView;
class KWindow;
class MainView;
class Panel;
class UserDefaults;

class AppLogic : public Logic {
 public:
  // Makes the data folders, loads the preferences and installs itself as the shared context;
  // on the main thread. Fails only when the data folder cannot be made.
  static std::shared_ptr<AppLogic> InitializeLogic(Error* error = nullptr);

  AppLogic();
  ~AppLogic() override;

  // MainView over the window's whole content (the window's bar comes later).
  MainView* InitializeViews(KWindow* window);
  MainView* mainViewx() const { return mainView_; }
  KWindow* window() const { return window_; }
  // Saves the split positions (a step of termination).
  void SaveSplit();

  std::shared_ptr<AppShell> app() const override;
  std::shared_ptr<ThemeList> MakeThemeController() const override;

  Panel* ShowPanel(KView* view, KWindow* referenceWin);
  QPointer<Panel> ShowModalPanel(KView* view, bool borderless = false, const QString& title = QString());
  void HideSheetPanel(QWidget* window);
  void HideModalPanel(QWidget* window);

  UserDefaults& userDefaults() const;

 private:
  class Shell;
  std::shared_ptr<Shell> shell_;
  QPointer<KWindow> window_;
  MainView* mainView_ = nullptr;
};

}  // namespace skylark
