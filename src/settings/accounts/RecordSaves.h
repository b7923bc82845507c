// The writes of one tab's changes to the shown account's record, in the order they were made, on
// the sheet's worker. A change goes into the account at once; when the record refuses it, the
// account goes back to what the record holds, and the tab hears why in the store's words, so it
// says so where the change was made and shows the stored value again.
#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

#include "accounts/AccountModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountsController;
class DispatchQueue;

class RecordSaves {
 public:
  // What the record holds of what a tab changes: the settings and the provider's kind.
  struct Kept {
    AccountSettings settings;
    qint64 keyProvider = 0;
  };
  static Kept capture(const AccountModel& account);
  static void restore(AccountModel& account, const Kept& kept);

  // Called on the main thread once no write of the account is left: `error` is none when the
  // last one was stored; else the account was put back and `error` says why.
  using Ended = std::function<void(const AccountModelPtr& account, const Error& error)>;
  RecordSaves(std::shared_ptr<DispatchQueue> worker, std::function<std::shared_ptr<AccountsController>()> registry, Ended ended);

  // Before the account is changed in memory (main thread): with no write of it on its way, the
  // account as it stands is what its record holds, and what a refused write goes back to.
  void willChange(const AccountModelPtr& account);
  // The record written on the worker after `work` (with the registry's notice when `notify`);
  // `after` on the main thread once it was tried. False when there is no worker.
  bool save(const AccountModelPtr& account, bool notify, std::function<void()> work = {}, std::function<void()> after = {});
  // Writes handed to the worker that have not ended yet.
  int pending() const { return pending_; }

  // The registry's answer to a write of the account's record, with its reason when refused.
  static Error store(AccountsController& registry, const AccountModelPtr& account, bool notify);

 private:
  struct State {
    int pending = 0;
    Kept stored;
    Error last;
  };
  std::shared_ptr<DispatchQueue> worker_;
  std::function<std::shared_ptr<AccountsController>()> registry_;
  Ended ended_;
  QHash<const AccountModel*, State> states_;
  int pending_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
