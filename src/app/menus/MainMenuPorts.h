// What the main-menu controller reads of the program: the main window, the account registry's
// selection, the message list's selection and the accounts' folders. The composition root
// supplies it from the application controller; tests supply their own.
#pragma once

#include "app/menus/MenuContext.h"

#include <QList>
#include <QString>

#include <memory>

class QWidget;

namespace skylark {

class AccountModel;
class FolderModel;
class LightModel;

class MainMenuPorts {
 public:
  virtual ~MainMenuPorts() = default;
  // The application's main window (the one with the three panes); null before it exists.
  virtual QWidget* mainWindow() const = 0;
  // The All Accounts aggregate is the selected account.
  virtual bool isAllInbox() const = 0;
  // The message list's selection, in row order.
  virtual QList<std::shared_ptr<LightModel>> selectedMessages() const = 0;
  virtual std::shared_ptr<AccountModel> accountForId(qint64 rowid) const = 0;
  // The enabled real accounts, local ones included, in the registry's order.
  virtual QList<std::shared_ptr<AccountModel>> realAccounts() const = 0;
  // An account's folders in the order its folder list shows them.
  virtual QList<std::shared_ptr<FolderModel>> foldersOf(const std::shared_ptr<AccountModel>& account) const = 0;
  // The sidebar orders folders by name (else by their stored positions).
  virtual bool arrangesFoldersByName() const { return true; }
  // The selected folder's code (0 also when none is selected).
  virtual qint64 selectedFolderCode() const = 0;

  // ---- What a menu opening captures (MenuContext) ----
  // The messages a command acts on: the reader's when a reader is in front, else those of the
  // pane with the focus, conversations expanded.
  virtual QList<std::shared_ptr<LightModel>> focusedMessages() const = 0;
  virtual std::shared_ptr<FolderModel> selectedFolder() const = 0;
  // The account last selected in the registry (possibly the aggregate); null when none.
  virtual std::shared_ptr<AccountModel> selectedAccount() const = 0;
  virtual MenuListState listState() const = 0;
  // The messages archiving from the folder acts on.
  virtual QList<std::shared_ptr<LightModel>> archivable(const QList<std::shared_ptr<LightModel>>& messages,
                                                       const std::shared_ptr<FolderModel>& folder) const = 0;
};

}  // namespace skylark
