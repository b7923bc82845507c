/*
 * Collects the services the accounts need and returns them for the caller to publish. Redo is
 * layered: the history sink wraps a plain RedoSink and also gets the operation history.
 */
#include "app/root/RegistryBuilder.h"

#include <QDir>

#include "accounts/AccountConnections.h"
#include "accounts/AccountServices.h"
#include "accounts/GoogleOAuthTokens.h"
#include "accounts/ProfileIcons.h"
#include "accounts/SharedData.h"
#include "app/logic/OperationsWiring.h"
#include "contacts/store/AddressStore.h"
#include "platform/foundation/DataFolder.h"
#include "send/OutboxRedoSink.h"

namespace skylark {

AccountServices buildAccountServices(const std::shared_ptr<Operations>& history, const std::shared_ptr<AddressStore>& addresses) {
  AccountServices services;
  services.connections = std::make_shared<AccountConnections>(std::make_shared<GoogleOAuthTokens>());
  // The callback offers the system's picture of the user, found by the USER variable and the home
  // folder, as a source for the controller.
  auto pictures = ProfileIconController::create(DataFolder::path(DataFolder::Subfolder::Icons) + QStringLiteral("/myIcons"), [] {
    return ProfileIconController::systemUserPicture(qEnvironmentVariable("USER"), QDir::homePath());
  });
  pictures->Load();
  services.pictures = pictures;
  services.redo = std::make_shared<HistoryRedoSink>(std::make_shared<RedoSink>(), history);
  // One address store fills both roles, so addresses and sender ids come from the same records.
  services.addresses = addresses;
  services.senders = addresses;
  services.sharedData = SharedData::create();
  return services;
}

}  // namespace skylark
