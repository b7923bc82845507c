// The account edit sheet's Mapping tab: which of the account's folders plays each standard role,
// the automatic mapping and copy-sent switches, the IMAP root of a generic IMAP account, a new
// reading of the folder list, and the custom To Do, Memo and Done folders. It keeps no account:
// every action takes the account the sheet shows when it runs. A role's new folder is used by the
// next operation that asks for the role; nothing is moved and nothing is sent to the server.
#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>

#include <memory>
#include <vector>

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "settings/accounts/AccountSheetTab.h"

class QTimer;

namespace skylark {

class AccountModel;
struct AccountSettings;
class ConfigController;
class KButton;
class KCheckBox;
class KPopUpButton;
class KPopUpItemModel;
class KTextField;
class RecordSaves;

class MappingTab : public AccountSheetTab {
 public:
  // The fewest milliseconds between two rebuilds of the menus caused by folder notices.
  static constexpr int kRebuildGapMs = 250;

  MappingTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports);
  ~MappingTab() override;

  // Shows the shown account: the switches, the rows its kind has, and the menus.
  void Refresh();
  // A "foldersUpdated": the menus are rebuilt at most once per gap however many arrive.
  void FolderUpdated();

  // The row's folder is the one with the rowid, or none; the choice reaches the Folder table on
  // the worker and the menus show it at once.
  void FolderSelected(qint64 code, qint64 folderRowid);
  void FolderNulled(qint64 code);
  void Rescan();
  void CreateCustomFolders();
  void DeleteCustomFolders();

  // The pop-up of a standard-folder code, or null.
  KPopUpButton* popUp(qint64 code) const { return pops_.value(code); }
  const QMap<qint64, KPopUpButton*>& pops() const { return pops_; }
  // The items every pop-up shows.
  const std::shared_ptr<KPopUpItemModel>& items() const { return items_; }
  // How many times the menus were rebuilt.
  int rebuilds() const { return rebuilds_; }
  // Folder writes and saves handed to the worker that have not ended yet.
  int pendingWrites() const { return pendingWrites_; }

  KCheckBox *copySentBtn = nullptr, *lazymapping = nullptr;
  KButton *applyBtn = nullptr, *toDoBtn = nullptr;
  KTextField *textFieldImapRoot = nullptr, *imapRootText = nullptr, *textFieldArc = nullptr, *textFieldTAll = nullptr;
  // Why the last switch or root could not be stored; hidden while the record holds what is shown.
  KTextField* saveLine = nullptr;

 private:
  std::shared_ptr<AccountModel> shown() const;
  void build();
  void EraseOldSpecial(const std::shared_ptr<AccountModel>& account, qint64 code, QList<FolderPtr>& writes);
  void writeFolders(const std::shared_ptr<AccountModel>& account, const QList<FolderPtr>& folders);
  void saveRecord(const std::shared_ptr<AccountModel>& account);
  void saveEnded(const std::shared_ptr<AccountModel>& account, const Error& error);
  // A check box's action: the switch stored in the shown account's record.
  std::function<void(KButton*)> switchSaver(bool AccountSettings::*field);
  void rootTyped();
  void runJob(KButton* button, std::function<void(const std::shared_ptr<AccountModel>&)> job, bool refreshAfter);

  std::unique_ptr<RecordSaves> saves_;
  QMap<qint64, KPopUpButton*> pops_;
  std::shared_ptr<KPopUpItemModel> items_;
  std::vector<NotificationCenter::Token> observers_;
  QElapsedTimer lastRebuild_;
  bool rebuildPending_ = false;
  int rebuilds_ = 0;
  int pendingWrites_ = 0;
  QTimer* rootTimer_ = nullptr;
};

}  // namespace skylark
