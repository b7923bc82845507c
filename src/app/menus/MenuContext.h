// What one menu opening or one key press looks at: the messages the commands act on, the folder
// and account selected, and the list's state, captured once on the main thread. Validation judges
// an item by it and the item keeps it, so the command chosen later acts on the very messages the
// item was enabled for, not on whatever is selected by then.
#pragma once

#include "model/FolderModel.h"
#include "model/LightModel.h"

#include <QList>
#include <QMetaType>

#include <memory>
#include <optional>

namespace skylark {

class AccountModel;
class MainMenuPorts;

struct MenuListState {
  qint64 unreadFilter = 0, flaggedFilter = 0, attachFilter = 0, threadFilter = 0, senderFilter = 0;
  bool filtering = false;
  qint64 selectedRows = 0;  // the message list's own selection
  bool globalSearchVisible = false;  // the list's search field is shown
};

class MenuContext {
 public:
  using Messages = QList<LightModelPtr>;
  static std::shared_ptr<const MenuContext> capture(const MainMenuPorts& ports);

  // The reader's messages when a reader is in front, else the focused pane's, conversations expanded.
  Messages messages;
  LightModelPtr first;
  FolderPtr folder;  // the folder selected in the main window
  qint64 folderCode = 0;
  std::shared_ptr<AccountModel> account;  // the account last selected in the registry
  bool allInbox = false;
  MenuListState list;

  // The selection tests, each run once per capture and only when an item asks.
  bool canStar() const;
  bool canMakeImportant() const;
  bool canSpam() const;
  bool canArchive() const;
  int canMute() const;
  // A real account's plain folder (not the aggregate's, not a group row).
  bool plainFolderOfRealAccount() const;
  // A plain folder of a real account whose folder names have a delimiter to nest by.
  bool canCreateSubfolder() const;
  // The real account the folder commands act on: the selected folder's, else the selected one.
  std::shared_ptr<AccountModel> realAccount() const;

 private:
  const MainMenuPorts* ports_ = nullptr;  // outlives every menu
  mutable std::optional<bool> star_, important_, spam_, archive_;
  mutable std::optional<int> mute_;
};

using MenuContextPtr = std::shared_ptr<const MenuContext>;

}  // namespace skylark

Q_DECLARE_METATYPE(skylark::MenuContextPtr)
