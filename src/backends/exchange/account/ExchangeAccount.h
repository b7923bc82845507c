// The Exchange account object: an AccountModelExchange whose folders come from its server over
// EWS. The program installs it once at start (`ExchangeAccount::Install(key)`, from the
// composition root, before the account registry loads). The folders' server ids live in their
// rows (uniqueIdx); the tree is shown by parent id.
#pragma once

#include <QHash>
#include <QString>

#include <mutex>

#include "accounts/AccountModel.h"
#include "backends/exchange/ews/EXFolderModel.h"
#include "platform/foundation/InstallKey.h"

namespace skylark {

// What one folder listing did, for the log line and the tests.
struct ExchangeListingReport {
  int listed = 0, added = 0, changed = 0;
  Error error;
};

class ExchangeAccount : public AccountModelExchange {
 public:
  static void Install(const InstallKey& key);
  static void Uninstall(const InstallKey& key);

  // The stored folders, then the server's listing (the connection's thread: never the main one).
  void UpdateAccFolders() override;
  // One listing of the mailbox's mail folders, waited for: new folders stored and shown, known
  // ones renamed or moved as the server says, the distinguished ones given their roles. A
  // listing that fails changes nothing.
  ExchangeListingReport ListFolders();
  ExchangeListingReport lastListing() const;

  // The roles of the distinguished folders, by their EWS names, in the order they are asked.
  static const QList<QPair<QString, qint64>>& distinguishedRoles();
  // The role a listing gives a folder of that server id (0: none).
  static qint64 roleOf(const QString& id, const QHash<QString, qint64>& roles) { return roles.value(id, 0); }

 private:
  ExchangeListingReport apply(const QList<ews::EXFolderModel>& listed, const QHash<QString, qint64>& roles);

  std::mutex listMutex_;  // one listing at a time
  mutable std::mutex reportMutex_;
  ExchangeListingReport last_;
};

}  // namespace skylark
