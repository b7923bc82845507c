// What the accounts' back ends are connected to: every neighbour the build made (the list, the
// history, the rules) and the named stand-ins of the parts not built yet, made before any account
// is, so IMAP accounts are made with their back end; and the body prefetch over the same parts.
#pragma once

#include <memory>

#include "app/logic/AccountWiring.h"

namespace skylark {

class AppLogic;
class ConnectionQueue;

struct WiringParts {
  std::shared_ptr<AccountWiring> wiring;
  std::shared_ptr<ConnectionQueue> prefetch;
};

// `neighbours` starts as AccountWiring::unbuiltParts(); the stages fill in theirs as they are made.
WiringParts buildAccountWiring(const std::shared_ptr<AppLogic>& logic, AccountWiring::Parts neighbours);

}  // namespace skylark
