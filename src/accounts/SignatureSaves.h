// Writes accounts' signature lists to their rows without blocking the caller: the list is copied
// when the save is asked for, archived and written on the worker (the registry's write waits on
// its own queue there), one write in flight per account, and a save asked for meanwhile writes
// only the latest copy. Images the saved HTML no longer uses are deleted after the write
// succeeded, and image folders of removed signatures then too.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "accounts/AliasList.h"
#include "accounts/SignatureList.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class AccountsController;
class DispatchQueue;

class SignatureSaves : public std::enable_shared_from_this<SignatureSaves> {
 public:
  using Registry = std::function<std::shared_ptr<AccountsController>()>;
  // The end of each write, on the main queue: no error once the row holds the list.
  using Done = std::function<void(const std::shared_ptr<AccountModel>& account, const Error& error)>;

  static std::shared_ptr<SignatureSaves> make(std::shared_ptr<DispatchQueue> worker, Registry registry);

  // Main thread. The list as it is now; removedFolders are deleted once it is written.
  void save(const std::shared_ptr<AccountModel>& account, const QStringList& removedFolders = {});
  // The same with the alias list as it is now, both columns in one statement (an alias removed
  // with its signatures).
  void saveWithAliases(const std::shared_ptr<AccountModel>& account, const QStringList& removedFolders = {});
  // Each observer hears of every write's end.
  void setDone(Done done) { done_.push_back(std::move(done)); }
  // Saves asked for and not yet ended.
  bool busy() const { return !states_.isEmpty(); }
  int writes() const { return writes_; }

 private:
  struct State {
    bool running = false;
    bool again = false;
    QList<SignatureModel> latest;
    QStringList folders;
    std::optional<QList<AliasModel>> aliases;
  };
  SignatureSaves(std::shared_ptr<DispatchQueue> worker, Registry registry);
  void start(const std::shared_ptr<AccountModel>& account);
  void ended(const std::shared_ptr<AccountModel>& account, const Error& error, const QList<SignatureModel>& saved,
             const QHash<QString, QString>& imageFolders);

  std::shared_ptr<DispatchQueue> worker_;
  Registry registry_;
  std::vector<Done> done_;
  QHash<const AccountModel*, State> states_;
  int writes_ = 0;
};

}  // namespace skylark
