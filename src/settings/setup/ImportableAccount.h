// One account found in another edition's data folder, as the import window lists it and the
// import run takes it: the account in memory (not registered), the edition it comes from, and the
// two marks, already registered here and ticked for import.
#pragma once

#include <QString>

#include <atomic>
#include <memory>

#include "accounts/AccountModel.h"
#include "settings/setup/EditionAccounts.h"

namespace skylark {

class ImportableAccount {
 public:
  ImportableAccount(AccountModelPtr account, EditionFolder edition)
      : acc(std::move(account)), edition_(std::move(edition)) {}
  // An account object closes its queues when it goes, which waits: never on the main thread.
  ~ImportableAccount();
  ImportableAccount(const ImportableAccount&) = delete;
  ImportableAccount& operator=(const ImportableAccount&) = delete;

  AccountModelPtr acc;  // set once, at construction
  const EditionFolder& edition() const { return edition_; }
  QString bunldeId() const { return edition_.identifier; }
  QString skylarkversion() const { return edition_.displayName; }
  QString skylarkbundlePath() const { return edition_.dataFolder; }

  bool justPresent() const { return justPresent_.load(); }
  void setJustPresent(bool v) { justPresent_.store(v); }
  bool toImport() const { return toImport_.load(); }
  void setToImport(bool v) { toImport_.store(v); }

  // "<address>_<edition>", lower-cased: the record's identity.
  QString keyx() const;
  bool isEqualToAccountImporter(const ImportableAccount& other) const { return this == &other || keyx() == other.keyx(); }
  QString description() const;

 private:
  EditionFolder edition_;
  std::atomic<bool> justPresent_{false}, toImport_{false};
};

using ImportableAccountPtr = std::shared_ptr<ImportableAccount>;

}  // namespace skylark
