// What the account operations ask of the parts above them: the folder on screen, the message
// list's changes, the rows to redraw, the counts' notice and the transfer of local messages.
// Each call has a do-nothing default, so the operations run headless; the controller's adapter
// fills them in.
#pragma once

#include <QList>

#include <memory>

#include "model/FolderModel.h"
#include "model/LightModel.h"

namespace skylark {

class AccountModel;

class OpsListPort {
 public:
  virtual ~OpsListPort() = default;
  // The folder selected in the sidebar, resolved to this account's folder of the same code when
  // it is a standard folder of another account or of the aggregate; none for another account's
  // ordinary folder.
  virtual FolderPtr GetRealSelectedFolderForAccount(const std::shared_ptr<AccountModel>& /*account*/) { return nullptr; }
  // The folder selected in the sidebar, as it is.
  virtual FolderPtr selectedFolderx() { return nullptr; }
  // Takes the messages out of the list that has the keyboard focus.
  virtual void RemoveLayoutMessagesFuzzy(const QList<LightModelPtr>& /*records*/) {}
  // Takes the messages out of the message list.
  virtual void RemoveLayoutMessages(const QList<LightModelPtr>& /*records*/) {}
  virtual void ReloadMessages(const QList<LightModelPtr>& /*records*/) {}
  // "folderCountChanged": the sidebar's and the window bar's counts follow.
  virtual void FolderCountChanged() {}
  virtual void ChangedMessageTableLayout() {}
  virtual void RefreshMessageTableForSelectedFolder() {}
  // Local drafts and outgoing messages move or copy through the transfer of local messages.
  virtual void TransferLocalMessages(const QList<LightModelPtr>& /*records*/, const FolderPtr& /*folder*/, bool /*move*/) {}
};

}  // namespace skylark
