#include "app/root/ServicesBuilder.h"

#include "core/Localized.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "rules/model/CustomSoundsController.h"
#include "settings/prefs/ConfigServicesController.h"
#include "settings/prefs/ConfigServicesView.h"

namespace skylark {

void announceDirectoryLink(const std::weak_ptr<LdapDirectory>& linked) {
  const auto directory = linked.lock();
  if (!directory) return;
  // Whether a directory is linked is known once its settings were read.
  directory->reload();
  directory->afterQueued([] { NotificationCenter::defaultCenter().postAsync(Notification(kOpenDirectoryLinked)); });
}

ServicesParts buildServices(const std::shared_ptr<LdapDirectory>& directory) {
  ServicesParts parts;
  parts.linkedDirectory = directory;
  announceDirectoryLink(directory);
  const std::weak_ptr<LdapDirectory> weak = directory;
  const auto linked = [weak] {
    const auto d = weak.lock();
    return d && d->linked();
  };
  ConfigServicesController::Ports ports;
  ports.clients.insert(ConfigServiceModel::kOpenDirectory, std::make_shared<ServiceState>(linked));
  // The directory's own box (server, user, password, Sign In) is not in this edition: its box
  // says whether one is linked.
  ports.makeBox = [linked](const ConfigServiceModel& service, const QRectF& frame) -> KView* {
    if (service.cfType() != ConfigServiceModel::kOpenDirectory) return nullptr;
    return new ServiceUnavailableBox(frame, service.serviceName(),
                                     linked() ? L("A directory server is linked: new messages complete addresses from its people. "
                                                  "Its settings cannot be changed here in this edition.")
                                              : L("No directory server is linked. Its settings cannot be changed here in this edition."));
  };
  parts.services = ConfigServicesController::create(std::move(ports));
  parts.customSounds = CustomSoundsController::create(DataFolder::path(DataFolder::Subfolder::Sounds));
  parts.customSounds->Load();
  return parts;
}

}  // namespace skylark
