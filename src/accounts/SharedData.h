// The files the extensions read, under the exchange folder (0700, files 0600): the account list,
// the address book under Contacts, and one folder per account under Today with the newest
// messages of its Inbox, To Do and Memo folders. Written on one serial queue (the removal of an
// account's folder on the caller's thread), each access holding an exclusive lock on the folder's
// lock file, which the extensions take too, and each file replaced atomically. The composition
// root makes the program's one and hands it to the account layer in its services; queued work
// keeps it alive until it has run.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "model/FolderModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class AddressModel;
class GroupModel;
class SerialQueue;

class SharedData : public std::enable_shared_from_this<SharedData> {
 public:
  static std::shared_ptr<SharedData> create();
  SharedData(const SharedData&) = delete;
  SharedData& operator=(const SharedData&) = delete;

  QString folder() const;  // the exchange folder
  // Queues the writing of the account list (every account but the aggregate); returns at once.
  void SaveAccountsToAppGroup(const QList<std::shared_ptr<AccountModel>>& accounts);
  // Queues the writing of the folder's message file when it is the Inbox, To Do or Memo of an
  // account the registry holds; returns at once. The folder is kept until the write has run.
  void saveToAppGroup(const FolderPtr& folder);
  // Queues the writing of the address book ("Addresses", "Groups") from the address store.
  void SaveAddressesToAppGroup();
  // Removes the account's folder under Today, on the caller's thread.
  void removeAccountFromAppGroup(const QString& mail);
  // The file of one account's folder under Today; empty when a name would leave the folder.
  QString todayFilePath(const QString& mail, const QString& folderName) const;
  // Writes one file under the exchange folder, locked and atomically; for the queue's work.
  Error writeFile(const QString& path, const QVariant& plist);
  // Waits until everything queued so far is written.
  void flush();

  static QVariantList accountList(const QList<std::shared_ptr<AccountModel>>& accounts);
  // The message file of a folder: the newest message of each of the 10 newest conversations
  // (messages without a thread id are each their own), found among at most the
  // kTodayMessagesLooked newest messages, each with the folder's name and standard code.
  static QVariantMap todayFile(const FolderPtr& folder, const QString& accountMail);
  // The address book entry of one address: each key only when it has a value.
  static QVariantMap dictForAddress(const AddressModel& address);
  static QVariantMap dictForGroup(const GroupModel& group);

  static constexpr qsizetype kTodayMessages = 10;
  static constexpr qsizetype kTodayMessagesLooked = 300;

 private:
  SharedData();
  Error prepareFolder(const QString& path) const;
  // Runs `work` while the exchange folder's lock is held.
  Error whileLocked(const std::function<Error()>& work);
  Error writeUnlocked(const QString& path, const QVariant& plist);
  void removeStaleSiblings(const QString& todayFile, qint64 standardCode);
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace skylark
