#include "app/root/ServicesBuilder.h"

#include "app/root/CloudLinksBuilder.h"
#include "core/Localized.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "rules/model/CustomSoundsController.h"
#include "settings/prefs/ConfigServicesController.h"
#include "services/cloud/WebDavLink.h"
#include "settings/prefs/ConfigServicesView.h"
#include "settings/prefs/WebDavBox.h"

namespace skylark {

void announceDirectoryLink(const std::weak_ptr<LdapDirectory>& linked) {
  const auto directory = linked.lock();
  if (!directory) return;
  // Whether a directory is linked is known once its settings were read.
  directory->reload();
  directory->afterQueued([] { NotificationCenter::defaultCenter().postAsync(Notification(kOpenDirectoryLinked)); });
}

namespace {

KView* makeWebDavBox(const QRectF& frame, const std::weak_ptr<cloud::WebDavLink>& webDav) {
  WebDavBox::Ports ports;
  ports.current = [webDav] {
    const auto link = webDav.lock();
    if (!link || !link->linked()) return WebDavBox::Fields{};
    const cloud::WebDavSettings s = link->settings();
    return WebDavBox::Fields{s.server.toString(), s.user, {}, s.nextcloud};
  };
  ports.signIn = [webDav](const WebDavBox::Fields& f, std::function<void(const QString&)> done) {
    const auto link = webDav.lock();
    if (!link) return done(L("The program is closing."));
    cloud::WebDavSettings s = link->linked() ? link->settings() : cloud::WebDavSettings{};
    // Taken as written: an address without https is refused, never guessed into http.
    s.server = QUrl(f.server);
    s.user = f.user;
    s.nextcloud = f.nextcloud;
    link->signIn(s, f.password, [done = std::move(done)](Error e) { done(e.ok() ? QString() : e.description); });
  };
  return new WebDavBox(frame, std::move(ports));
}

}  // namespace

ServicesParts buildServices(const std::shared_ptr<LdapDirectory>& directory, const CloudLinksParts& cloud) {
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
  const std::weak_ptr<cloud::WebDavLink> webDav = cloud.webDav;
  if (cloud.webDav)
    ports.clients.insert(ConfigServiceModel::kWebDav, std::make_shared<ServiceState>([webDav] {
                           const auto link = webDav.lock();
                           return link && link->linked();
                         }));
  ports.makeBox = [linked, webDav](const ConfigServiceModel& service, const QRectF& frame) -> KView* {
    if (service.cfType() == ConfigServiceModel::kWebDav && webDav.lock()) return makeWebDavBox(frame, webDav);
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
