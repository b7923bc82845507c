// The account services the registry's step publishes, in one build: connections with Google's
// tokens, the profile pictures (loaded before any account is made: accounts without a picture
// take one), the redo reaching the operation history, and the address store for new accounts'
// addresses and the intake's sender ids, and the writer of the extensions' files.
#pragma once

#include <memory>

namespace skylark {

class AddressStore;
class Operations;
struct AccountServices;

AccountServices buildAccountServices(const std::shared_ptr<Operations>& history, const std::shared_ptr<AddressStore>& addresses);

}  // namespace skylark
