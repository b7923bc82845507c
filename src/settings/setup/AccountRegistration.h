// The one way a new account joins the program: completed, registered, and only then loaded and
// started. The set-up's Create and the demo mailbox both come here, so neither can leave an
// account syncing that the registry never heard of.
#pragma once

#include <functional>
#include <memory>

#include "accounts/AccountModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountsController;

struct Registration {
  AccountModelPtr account;  // registered; null when refused
  Error error;              // why it was refused
  Error passwordError;      // registered, but the keyring refused the password
  explicit operator bool() const { return bool(account); }
};

class AccountRegistration {
 public:
  // What starts a registered account: its store and connections (the program's loads the store
  // and starts the connections once loaded).
  using Starter = std::function<void(const AccountModelPtr&)>;
  static Starter defaultStarter();

  // Refuses before anything is made on disk when the registry would: an unusable address, one
  // already registered (letter case ignored), a data folder another account has.
  static Error refusal(const AccountsController& registry, const AccountModel& account);

  // CreateAccount, AddModel, then start. A refusal leaves no store, no connection and no data
  // folder made for it (a folder that was there before is never touched).
  // `prepare` runs on the completed account just before it is stored.
  static Registration registerAccount(AccountsController& registry, const AccountModelPtr& account,
                                      const Starter& start = defaultStarter(), const Starter& prepare = {});
};

}  // namespace skylark
