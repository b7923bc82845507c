// The list's keyboard menus (move to a folder, labels, plug-in actions, go to a folder), popped
// up over the topmost selected row as if it had been clicked. The menus themselves come from the
// account's folder menus and the plug-ins, through the ports; nothing shows for messages of more
// than one account or when the topmost selected row is out of sight.
#pragma once

#include <QPoint>

#include <functional>
#include <optional>

#include "model/ModelServices.h"

namespace skylark {

class KMenu;
class KTableView;

class MessageListMenus {
 public:
  struct Ports {
    std::function<QList<LightModelPtr>()> selected;          // the selected messages
    std::function<QList<LightModelPtr>()> selectedThreaded;  // with their conversations
    // The one account all the messages belong to, or null.
    std::function<AccountPtr(const QList<LightModelPtr>&)> sameAccount;
    std::function<AccountPtr()> barAccount;  // the account bar's selection (null for none)
    std::function<KMenu*(const AccountPtr&, const QList<LightModelPtr>&)> moveMenu, labelMenu;
    std::function<KMenu*(const QList<LightModelPtr>&)> pluginMenu;
    std::function<KMenu*(const AccountPtr&)> goToMenu;
  };

  MessageListMenus(KTableView& table, Ports ports) : table_(table), ports_(std::move(ports)) {}

  // The composition root fills the builders once they exist.
  Ports& ports() { return ports_; }

  // Each answers the menu shown, or nullptr.
  KMenu* FolderMenu();
  KMenu* LabelMenu();
  KMenu* DispatchMenu();
  KMenu* GoToFolderMenu();

  // The centre of the topmost selected row's cell, in the table's widget coordinates; nothing
  // without a selection or when that row has no cell on screen.
  static std::optional<QPoint> menuPoint(KTableView& table);
  KMenu* ShowMenu(KMenu* menu);

 private:
  KMenu* accountMenu(const std::function<KMenu*(const AccountPtr&, const QList<LightModelPtr>&)>& build,
                     const char* name);

  KTableView& table_;
  Ports ports_;
};

}  // namespace skylark
