// The message context menus and the single-key shortcuts put together over the application
// controller: the message list's right-click menu, the list's keyboard menus (move, labels,
// Send to, go to a folder), the conversation view's message menu, and the key monitor, added at
// launch and removed first at quit. Commands whose subsystem is not built yet (the composer, the
// reader windows, muting, the rules) show the "not available yet" sheet naming them.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>

#include "platform/foundation/NotificationCenter.h"

namespace skylark {

class AppLogic;
class AppMenus;
class KWindow;
class MainMenuController;
class MessageContextMenu;
class PluginMenus;
class ShortcutKeys;

class AppMessageMenus {
 public:
  AppMessageMenus(std::shared_ptr<AppLogic> logic, AppMenus& menus, KWindow* mainWindow);
  ~AppMessageMenus();

  MessageContextMenu& contextMenus() const { return *context_; }
  // The key monitor and the mouse monitor that takes the status item's highlight off (launch),
  // and their removal (first at quit). Other programs' clicks cannot be watched here.
  void AddMonitors();
  void RemoveMonitors();

 private:
  void connectMessageList();

  std::shared_ptr<AppLogic> logic_;
  QPointer<KWindow> window_;
  std::shared_ptr<MainMenuController> controller_;
  std::shared_ptr<PluginMenus> plugins_;
  std::shared_ptr<MessageContextMenu> context_;
  std::shared_ptr<ShortcutKeys> keys_;
  std::uint64_t keyMonitor_ = 0, mouseMonitor_ = 0;
  NotificationCenter::Token sendProgress_;  // the Sending folder's row follows its transfer
};

}  // namespace skylark
