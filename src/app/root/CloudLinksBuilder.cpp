#include "app/root/CloudLinksBuilder.h"

#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpEngine.h"
#include "services/cloud/CloudAppLink.h"
#include "services/cloud/DroplrLink.h"
#include "services/cloud/DropboxLink.h"
#include "services/cloud/FileServerLink.h"
#include "services/cloud/WebDavLink.h"
#include "settings/prefs/ConfigServiceModel.h"

namespace skylark {

CloudLinksParts buildCloudLinks() {
  CloudLinksParts parts;
  // The web services' answers are checked against the certificates the program trusts when each
  // request goes: the system's, and the extra file the settings may give once the links exist.
  const cloud::TrustedCas trusted(std::function<QString()>([] { return TlsVerifier::additionalCaFile(); }));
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
  const auto announceServer = [] { NotificationCenter::defaultCenter().postAsync(Notification(kFtpLinked)); };
  parts.fileServer = cloud::FileServerLink::create({
      SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)),
      std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard()),
      MainQueue::shared(),
      announceServer,
      // The box gives the certificates a sign-in is checked against (ServicesBuilder).
      {},
      // SFTP host keys the user trusted, the program's own: never the user's ~/.ssh/known_hosts.
      DataFolder::path(DataFolder::Subfolder::General) + QStringLiteral("/known_hosts"),
  });
  parts.fileServer->load(announceServer);
  const auto announceCloudApp = [] { NotificationCenter::defaultCenter().postAsync(Notification(kCloudAppLinked)); };
  parts.cloudApp = cloud::CloudAppLink::create({
      SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)),
      http::HttpEngine::create(),
      std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard()),
      MainQueue::shared(),
      announceCloudApp,
      trusted,
      DataFolder::path(DataFolder::Subfolder::Tmp),
  });
  parts.cloudApp->load(announceCloudApp);
  const auto announceDroplr = [] { NotificationCenter::defaultCenter().postAsync(Notification(kDroplrLinked)); };
  parts.droplr = cloud::DroplrLink::create({
      SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)),
      http::HttpEngine::create(),
      std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard()),
      MainQueue::shared(),
      announceDroplr,
      trusted,
  });
  parts.droplr->load(announceDroplr);
  const auto announceDropbox = [] { NotificationCenter::defaultCenter().postAsync(Notification(kDropboxLinked)); };
  parts.dropbox = cloud::DropboxLink::create({
      SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)),
      http::HttpEngine::create(),
      std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard()),
      MainQueue::shared(),
      announceDropbox,
      trusted,
  });
  parts.dropbox->load(announceDropbox);
  return parts;
}

}  // namespace skylark
