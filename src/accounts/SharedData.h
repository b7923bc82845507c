// The files the extensions read, under the data folder's SharedData (0700, files 0600): the
// account list, and one folder per account under Today. Written on one serial queue, each file
// replaced atomically while an exclusive lock on the folder's lock file is held.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class SerialQueue;

class SharedData {
 public:
  static SharedData& shared();

  QString folder() const;  // the exchange folder
  // Queues the writing of the account list (every account but the aggregate); returns at once.
  void SaveAccountsToAppGroup(const QList<std::shared_ptr<AccountModel>>& accounts);
  // Removes the account's folder under Today, on the caller's thread.
  void removeAccountFromAppGroup(const QString& mail);
  // The file of one account's folder under Today; empty when a name would leave the folder.
  QString todayFilePath(const QString& mail, const QString& folderName) const;
  // Writes one file under the exchange folder, locked and atomically; for the queue's work.
  Error writeFile(const QString& path, const QVariant& plist);
  // Waits until everything queued so far is written.
  void flush();

  static QVariantList accountList(const QList<std::shared_ptr<AccountModel>>& accounts);

 private:
  SharedData();
  Error prepareFolder(const QString& path) const;
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace skylark
