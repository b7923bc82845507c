#include "app/root/CloudLinksBuilder.h"

#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpEngine.h"
#include "services/cloud/WebDavLink.h"
#include "settings/prefs/ConfigServiceModel.h"

namespace skylark {

CloudLinksParts buildCloudLinks() {
  CloudLinksParts parts;
  const auto announce = [] { NotificationCenter::defaultCenter().postAsync(Notification(kWebDavLinked)); };
  parts.webDav = cloud::WebDavLink::create({
      SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)),
      http::HttpEngine::create(),
      // The program's defaults live as long as the program.
      std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard()),
      MainQueue::shared(),
      announce,
  });
  parts.webDav->load(announce);
  return parts;
}

}  // namespace skylark
