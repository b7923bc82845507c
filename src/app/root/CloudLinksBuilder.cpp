#include "app/root/CloudLinksBuilder.h"

#include "accounts/OAuthTokens.h"

#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpEngine.h"
#include "services/cloud/BoxLink.h"
#include "services/cloud/CloudAppLink.h"
#include "services/cloud/DroplrLink.h"
#include "services/cloud/DropboxLink.h"
#include "services/cloud/FileServerLink.h"
#include "services/cloud/GoogleDriveLink.h"
#include "services/cloud/WebDavLink.h"
#include "settings/prefs/ConfigServiceModel.h"

namespace skylark {

OAuthConfig dropboxSignIn() {
  UserDefaults& d = UserDefaults::standard();
  OAuthConfig c;
  c.providerName = QStringLiteral("Dropbox");
  c.clientId = d.stringValue(QStringLiteral("Dropbox/clientId"));
  c.authorizationEndpoint = d.stringValue(QStringLiteral("Dropbox/authorizationEndpoint"), QStringLiteral("https://www.dropbox.com/oauth2/authorize"));
  c.tokenEndpoint = d.stringValue(QStringLiteral("Dropbox/tokenEndpoint"), QStringLiteral("https://api.dropboxapi.com/oauth2/token"));
  // Dropbox grants what the app's registration names; no scope is asked beyond it.
  c.scopes.clear();
  c.extraParameters = {{QStringLiteral("token_access_type"), QStringLiteral("offline")}};
  return c;
}

OAuthConfig googleDriveSignIn() {
  UserDefaults& d = UserDefaults::standard();
  // Google's registration of the program, the mail sign-in's unless the defaults give another.
  OAuthConfig c = OAuthConfig::fromDefaults(d);
  c.providerName = QStringLiteral("Google Drive");
  c.clientId = d.stringValue(QStringLiteral("GoogleDrive/clientId"), c.clientId);
  c.clientSecret = d.stringValue(QStringLiteral("GoogleDrive/clientSecret"), c.clientSecret);
  c.authorizationEndpoint = d.stringValue(QStringLiteral("GoogleDrive/authorizationEndpoint"), c.authorizationEndpoint);
  c.tokenEndpoint = d.stringValue(QStringLiteral("GoogleDrive/tokenEndpoint"), c.tokenEndpoint);
  // Only the files the program makes: never the whole Drive.
  c.scopes = cloud::GoogleDriveLink::kScope;
  return c;
}

OAuthConfig boxSignIn() {
  UserDefaults& d = UserDefaults::standard();
  OAuthConfig c;
  c.providerName = QStringLiteral("Box");
  c.clientId = d.stringValue(QStringLiteral("Box/clientId"));
  c.clientSecret = d.stringValue(QStringLiteral("Box/clientSecret"));
  c.authorizationEndpoint = d.stringValue(QStringLiteral("Box/authorizationEndpoint"), QStringLiteral("https://account.box.com/api/oauth2/authorize"));
  c.tokenEndpoint = d.stringValue(QStringLiteral("Box/tokenEndpoint"), QStringLiteral("https://api.box.com/oauth2/token"));
  // Box grants what the app's registration names.
  c.scopes.clear();
  c.extraParameters.clear();
  return c;
}

namespace {

// Renews an access token on the main thread, where the token client's network lives; one client
// is kept per service while its token address stays the same (each link asks one renewal at a time).
template <OAuthConfig (*signIn)()>
void renewToken(const QString& refreshToken, std::function<void(Error, cloud::BrowserTokens)> done) {
  MainQueue::shared()->async([refreshToken, done = std::move(done)] {
    // Never destroyed: its network must not outlive the application at exit.
    static auto* held = new std::shared_ptr<OAuthTokenClient>();
    std::shared_ptr<OAuthTokenClient>& client = *held;
    const OAuthConfig config = signIn();
    if (!config.availableWithoutProfile())
      return done(Error(config.providerName, 13, QStringLiteral("%1 sign-in is not set up in this program.").arg(config.providerName)), {});
    if (!client || client->config().tokenEndpoint != config.tokenEndpoint || client->config().clientId != config.clientId)
      client = std::make_shared<OAuthTokenClient>(config);
    client->refresh(refreshToken, [done](Error e, OAuthTokenReply r) {
      done(e, cloud::BrowserTokens{r.accessToken, r.refreshToken, r.expiresIn});
    });
  });
}

}  // namespace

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
      renewToken<dropboxSignIn>,
  });
  parts.dropbox->load(announceDropbox);
  const auto announceDrive = [] { NotificationCenter::defaultCenter().postAsync(Notification(kGoogleLinked)); };
  parts.googleDrive = cloud::GoogleDriveLink::create({
      SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)),
      http::HttpEngine::create(),
      std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard()),
      MainQueue::shared(),
      announceDrive,
      trusted,
      renewToken<googleDriveSignIn>,
  });
  parts.googleDrive->load(announceDrive);
  const auto announceBox = [] { NotificationCenter::defaultCenter().postAsync(Notification(kBoxLinked)); };
  parts.box = cloud::BoxLink::create({
      SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)),
      http::HttpEngine::create(),
      std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard()),
      MainQueue::shared(),
      announceBox,
      trusted,
      renewToken<boxSignIn>,
      DataFolder::path(DataFolder::Subfolder::Tmp),
  });
  parts.box->load(announceBox);
  return parts;
}

}  // namespace skylark
