// Reading the files of the exchange folder, for the companions: the account list, the address
// book and the Today files. Each reading holds a shared lock on the folder's lock file, so readers
// never wait for each other and never see the writer's work half done (the program's writer
// holds the lock exclusively). A missing file reads as empty; a damaged one as empty with an
// error. Blocking: call them off the main thread.
#pragma once

#include <QList>
#include <QString>

#include "platform/foundation/Error.h"
#include "shared/extension_data/ExtensionRecords.h"

namespace skylark {

// The lock of an exchange folder, held for the object's life: shared for readers, exclusive for
// the writer. `held()` says whether it was taken; `error()` why not.
class ExchangeLock {
 public:
  enum class Kind { Shared, Exclusive };
  ExchangeLock(const QString& exchangeFolder, Kind kind);
  ~ExchangeLock();
  ExchangeLock(const ExchangeLock&) = delete;
  ExchangeLock& operator=(const ExchangeLock&) = delete;
  bool held() const { return fd_ >= 0; }
  const Error& error() const { return error_; }

 private:
  int fd_ = -1;
  Error error_;
};

// One account's message file of a standard folder (Inbox, To Do or Memo).
struct TodayFolder {
  QString folderName;
  QString account;
  qint64 standardId = 0;  // of its messages; 0 for a file without any
  QList<ExtensionMessage> messages;
};

class ExtensionReaders {
 public:
  // The enabled and disabled accounts, in the order written.
  static QList<ExtensionAccount> Accounts(const QString& exchangeFolder, Error* error = nullptr);
  struct AddressBook {
    QList<ExtensionAddress> addresses;
    QList<ExtensionGroup> groups;
  };
  static AddressBook AddressesAndGroups(const QString& exchangeFolder, Error* error = nullptr);
  // Every message file of every account under Today.
  static QList<TodayFolder> Today(const QString& exchangeFolder, Error* error = nullptr);
  // The newest messages of one standard folder code over all accounts, newest first, at most
  // `limit`; `code` 0 reads as the Inbox.
  static QList<ExtensionMessage> TodayMessages(const QList<TodayFolder>& folders, qint64 code, qsizetype limit);
};

}  // namespace skylark
