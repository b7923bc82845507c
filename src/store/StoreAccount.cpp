// The store account's defaults.
#include "store/StoreAccount.h"

#include "platform/foundation/UserDefaults.h"

namespace skylark {

UserDefaults& StoreAccount::userDefaults() { return UserDefaults::standard(); }

}  // namespace skylark
