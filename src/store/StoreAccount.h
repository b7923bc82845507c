// What an account's store needs of the account that owns it, beyond the records' view of it: its
// rows per shard, its folder registry, the preferences the load reads and the Exchange index.
// The account object implements it; tests use a small fake.
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "model/ModelServices.h"

namespace skylark {

class UserDefaults;

class StoreAccount : public ModelAccount {
 public:
  // Rows per shard (50000 in a new account record).
  virtual qint64 bunchForDb() const = 0;
  // Registers the folder under its row id (and a standard folder under its code) unless that row
  // id is registered already.
  virtual void AddAccFolder(const FolderPtr& folder) = 0;
  // The folder with exactly that name; nothing when none.
  virtual FolderPtr isFolderPresentName(const QString& name) = 0;

  // Preferences the load reads once (thread ids by subject; dates by the sender's date).
  virtual bool PrefUseSubjThreading() const { return false; }
  virtual bool PrefUseSenderdate() const { return false; }
  // Exchange accounts drop the index rows of deleted folders.
  virtual void DeleteExIdxFolders(const QList<FolderPtr>& /*folders*/) {}
  // Where the one-time marks of the account are kept (the program's user defaults).
  virtual UserDefaults& userDefaults();
};

using StoreAccountPtr = std::shared_ptr<StoreAccount>;

}  // namespace skylark
