/*
 * Makes the account wiring first, then the prefetch queue from what that wiring supplies.
 */
#include "app/root/WiringBuilder.h"

#include "accounts/ConnectionQueue.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"

namespace skylark {

WiringParts buildAccountWiring(const std::shared_ptr<AppLogic>& logic, AccountWiring::Parts neighbours) {
  WiringParts parts;
  // The neighbours are moved from here, so they must be filled in before this call.
  parts.wiring = std::make_shared<AccountWiring>(logic, std::move(neighbours));
  parts.prefetch = std::make_shared<ConnectionQueue>(parts.wiring->prefetch());
  return parts;
}

}  // namespace skylark
