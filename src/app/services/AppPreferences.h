// The preferences window's side in the program: the window model and controller the root makes,
// the window made at the first opening with the panes' ports joined to the program (the store,
// the usage log, the folder chooser, the notification server, the sounds, the accounts).
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "settings/accounts/AccountSheetPorts.h"
#include "settings/prefs/PrefsPorts.h"

class QMediaPlayer;
class QWidget;

namespace skylark {

class AppLogic;
struct AccountsPanePorts;
class ConfigController;
class ConfigServicesController;
class PreferencesWindow;
class PreferencesWindowModel;
class SoundPlayer;

class AppPreferences {
 public:
  AppPreferences(std::weak_ptr<AppLogic> logic, std::shared_ptr<ConfigServicesController> services);
  ~AppPreferences();

  std::shared_ptr<PreferencesWindowModel> model() const { return model_; }
  std::shared_ptr<ConfigController> controller() const { return controller_; }
  // The window once it was opened; null before.
  PreferencesWindow* window() const;
  const QWidget* windowWidget() const;

  // The Preferences command (the menu's item, Ctrl+, and the tray's item): makes the window the
  // first time, then brings it to the front as the key window.
  void open();

  // The panes' ports as the program answers them; tests and benchmarks replace parts.
  PrefsPorts makePorts() const;
  // Plays a notification sound by its stored name; "default" is the desktop's own new-mail sound.
  std::function<void(const QString&)> soundPreview() const;
  // Asks the notification server for its capabilities without waiting: on the session bus, or
  // on the bus at `busAddress` when one is given.
  static void askNotificationActions(std::function<void(bool hasActions)> answer, const QString& busAddress = {});
  // The desktop sound theme's new-mail sound: "message-new-email", then the sound naming rules'
  // fallbacks, in the freedesktop theme of the XDG data folders; "" when none is installed.
  static QString desktopNewMailSound();
  // The Accounts pane's side: the registry's rows, the shared choice, removal and the add menu.
  void fillAccountPorts(AccountsPanePorts& ports) const;
  // The account edit sheet's side: the worker, the registry, the checks, the restart, the chooser.
  AccountSheetPorts sheetPorts() const;
  // The Advanced pane's side (the hot keys, the validator, the contacts' import), from the root.
  void setAdvancedPorts(AdvancedPorts ports) { advanced_ = std::move(ports); }
  // The Services pane's directory box, from the root.
  void setDirectoryPorts(DirectoryBoxPorts ports) { directory_ = std::move(ports); }
  // The Plug-ins pane's view, while plug-ins are on: the window gains the pane's item.
  void setPluginsView(std::function<QWidget*()> make);

 private:
  std::weak_ptr<AppLogic> logic_;
  std::shared_ptr<PreferencesWindowModel> model_;
  std::shared_ptr<ConfigController> controller_;
  std::shared_ptr<ConfigServicesController> services_;
  QPointer<PreferencesWindow> window_;
  AdvancedPorts advanced_;
  DirectoryBoxPorts directory_;
  std::function<QWidget*()> pluginsView_;
  // The preview of the desktop's own sound.
  mutable QPointer<QMediaPlayer> player_;
};

}  // namespace skylark
