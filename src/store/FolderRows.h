// The `Folder` rows of an account's Data.db: inserting one folder or a server's folder list,
// saving a folder's fields and marks, deleting, and the virtual and local folders every account
// has, with the one-time hiding of some of them.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "model/FolderModel.h"
#include "store/DbQuill.h"
#include "store/StoreAccount.h"

namespace skylark {

// One entry of an IMAP folder listing, as the folder rows read it.
struct FolderListEntry {
  QString name;  // empty: skipped
  bool selectable = true;
};

class FolderRows {
 public:
  FolderRows(std::weak_ptr<StoreAccount> account, DbQuillPtr data);

  // 13, 10, 101, 56, 57, 51, 52: the folders that start hidden.
  static QList<qint64> FolderToHide();
  // "_var_MigrateToHiddenVirtualFolder_var_<mail>".
  static QString MigrationKey(const QString& mail);

  // Make and register the folder unless the account has it. A virtual folder that starts hidden
  // has its hidden flag stored in its row at once.
  void AddVirtualFolder(qint64 code);
  void AddLocalFolder(const QString& name);
  // Hides every folder of FolderToHide once per address; true when it ran now.
  bool MigrateToHiddenVirtualFolder();

  // The folder with its row id set when the insert succeeded (logged otherwise); null for null.
  FolderPtr AddFolder(const FolderPtr& folder);
  bool UpdateFolderDb(const FolderPtr& folder);
  void SaveEndFetchForFolder(const FolderPtr& folder, bool end);
  void SaveUidValidityForFolder(const FolderPtr& folder, qint64 uidValidity);
  // The folder's server id (an Exchange folder made again under a new id keeps its row).
  bool SaveUniqueIdxForFolder(const FolderPtr& folder);
  // All inserts and read-backs in one turn on the file's queue; one folder per stored entry.
  QList<FolderPtr> AddFoldersDbFolderModelImap(const QList<FolderListEntry>& folders);
  FolderPtr AddFolderDbExchange(const FolderPtr& folder);
  QList<FolderPtr> AddFoldersDbFolderModelExchange(const QList<FolderModel::ExchangeFolder>& folders);
  bool DeleteFolderDbByName(const QString& name);
  bool DeleteFolderDb(const FolderPtr& folder);

  // The checks in a row that missed each message the folder's server lists but answers
  // unreadably (key: its UID, or minus its number when no readable UID came), kept across starts.
  QHash<qint64, int> LoadPassedOver(qint64 folderRowid);
  // The folder's rows become `tries`, in one transaction; false when they could not be written.
  bool SavePassedOver(qint64 folderRowid, const QHash<qint64, int>& tries);

  // Every row of the table, as "select rowid, * from Folder" gives them.
  DbRows FolderRowsAll();

 private:
  StoreAccountPtr account() const { return account_.lock(); }
  QString who() const;  // the account's mail for log lines

  std::weak_ptr<StoreAccount> account_;
  DbQuillPtr data_;
};

}  // namespace skylark
