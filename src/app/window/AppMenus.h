// The main menu put together: its model, its controller over the application controller, the
// commands that exist so far, and a menu bar for each document window. Made once at launch.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace skylark {

class AppLogic;
class FolderContextMenu;
class MenuCommandPorts;
class KWindow;
class MainMenuBar;
class MainMenuController;
class MainMenuModel;

class AppMenus {
 public:
  struct Hooks {
    std::function<void()> quit;            // the delegate's checked quit
    std::function<void()> showMainWindow;  // the delegate's Show
  };

  AppMenus(std::shared_ptr<AppLogic> logic, KWindow* mainWindow, Hooks hooks);
  ~AppMenus();

  MainMenuModel& model() const { return *model_; }
  MainMenuController& controller() const { return *controller_; }
  // The sidebar's folder context menu: `folderMenu().FolderMenu(folder)` for the clicked row.
  FolderContextMenu& folderMenu() const { return *folderMenu_; }
  std::weak_ptr<FolderContextMenu> folderMenuRef() const { return folderMenu_; }
  // Gives the window a bar of its own over the shared items.
  MainMenuBar* installBar(KWindow* window);

  // What a key or a button whose command is still to come shows: a tool tip where the keyboard
  // is, naming it (or the whole sentence, when `what` is one). Never a dialog.
  static void notAvailable(KWindow* window, const QString& what);
  // The last such notice, for the tests that press those keys.
  static QString& lastNotice();

 private:
  void registerCommands();
  void registerAppCommands();
  void registerMailCommands();
  void registerMessageListCommands();
  void addHelpItems();

  std::shared_ptr<AppLogic> logic_;
  QPointer<KWindow> mainWindow_;
  Hooks hooks_;
  std::shared_ptr<MainMenuController> controller_;
  std::unique_ptr<MainMenuModel> model_;
  std::shared_ptr<MenuCommandPorts> commands_;
  std::shared_ptr<FolderContextMenu> folderMenu_;
};

}  // namespace skylark
