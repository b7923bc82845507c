// An offline account: one that reaches no server, named by the user, its address the name at the
// build's local pseudo-domain. The checks run on the main thread without touching the disk; the
// registration (store, record) runs where the caller puts it, in the order every account takes.
#pragma once

#include <QString>

#include "accounts/ProviderModel.h"
#include "settings/setup/AccountRegistration.h"

namespace skylark {

class AccountsController;

struct OfflineAccount {
  // The pseudo-domain of offline addresses (a build setting).
  static QString localDomain();

  // Unusable: the name would make an address no account can have (a blank or "/" inside).
  enum class Check { EmptyName, Unusable, Exists, Ready };
  struct Request {
    Check check = Check::EmptyName;
    ProviderPtr provider;  // Ready: the local provider's settings for the name
  };
  // Trims the name; an empty one, or one whose address is registered (letter case ignored), is
  // not Ready. The description is kept as the account's description name, trimmed.
  static Request check(const AccountsController& registry, const QString& name, const QString& description);
  // Completed, registered, then started.
  static Registration add(AccountsController& registry, const ProviderPtr& provider,
                          const AccountRegistration::Starter& start = AccountRegistration::defaultStarter());
};

}  // namespace skylark
