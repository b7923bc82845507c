// The root's stage for the outside services and the custom sounds: the Services pane's list with
// its clients (the directory's linked state; a named stand-in for each service this edition does
// not carry) and the one list of custom sounds that the rules' menus and the Sounds sheet share.
#include "app/AppComposition.h"

#include "core/Localized.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "rules/model/CustomSoundsController.h"
#include "settings/prefs/ConfigServicesController.h"
#include "settings/prefs/ConfigServicesView.h"

namespace skylark {

void AppComposition::directoryLinkChanged() {
  const auto directory = linkedDirectory_.lock();
  if (!directory) return;
  // Whether a directory is linked is known once its settings were read: read now (on the
  // directory's queue), then every row that shows it is told.
  directory->reload();
  directory->afterQueued([] { NotificationCenter::defaultCenter().postAsync(Notification(kOpenDirectoryLinked)); });
}

void AppComposition::buildServices(const std::shared_ptr<LdapDirectory>& directory) {
  linkedDirectory_ = directory;
  directoryLinkChanged();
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
  services_ = ConfigServicesController::create(std::move(ports));
  customSounds_ = CustomSoundsController::create(DataFolder::path(DataFolder::Subfolder::Sounds));
  customSounds_->Load();
}

}  // namespace skylark
