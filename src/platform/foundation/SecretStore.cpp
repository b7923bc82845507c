// Chooses the secret store's back end.
#include "platform/foundation/SecretStore.h"

#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SecretStoreService.h"

namespace skylark {

std::shared_ptr<SecretStore> SecretStore::create(const QString& folder) {
  if (SecretStoreService::available()) return std::make_shared<SecretStoreService>();
  return std::make_shared<SecretStoreFile>(folder);
}

}  // namespace skylark
