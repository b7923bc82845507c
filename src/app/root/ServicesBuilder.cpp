/*
 * Builds the Services list, where each link that exists gets a live linked state and a sign-in
 * box, along with the custom sounds and the ports of the directory's own box. buildServices
 * registers the states and gives the controller makeBox, which picks a maker function by the
 * service's type; the maker wraps the link in the ports its box calls. The lambdas hold links
 * weakly and lock them at each use, so a box that outlives its link gets empty fields or an error
 * text. Errors reach these boxes as text, with an empty string for success, while the directory's
 * ports answer with an Error or stored values.
 */
#include "app/root/ServicesBuilder.h"

#include "accounts/AccountServices.h"
#include "contacts/sources/CardDavLink.h"
#include "core/LogController.h"
#include "app/root/CloudLinksBuilder.h"
#include "core/Localized.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SecretStore.h"
#include "platform/mail/TlsVerifier.h"
#include "rules/model/CustomSoundsController.h"
#include "settings/prefs/ConfigServicesController.h"
#include "services/cloud/BoxLink.h"
#include "services/cloud/CloudAppLink.h"
#include "services/cloud/DroplrLink.h"
#include "services/cloud/DropboxLink.h"
#include "services/cloud/GoogleDriveLink.h"
#include "accounts/OAuthSignIn.h"
#include <QPointer>
#include "platform/foundation/UserDefaults.h"
#include "services/cloud/FileServerLink.h"
#include "services/cloud/WebDavLink.h"
#include "settings/prefs/ConfigServicesView.h"
#include "settings/prefs/CardDavBox.h"
#include "settings/prefs/CredentialsBox.h"
#include "settings/prefs/BrowserLinkBox.h"
#include "settings/prefs/FtpBox.h"
#include "settings/prefs/WebDavBox.h"

namespace skylark {

// Rereads the directory's settings and then posts kOpenDirectoryLinked. With the directory gone
// nothing is posted, so the rows keep what they last showed.
void announceDirectoryLink(const std::weak_ptr<LdapDirectory>& linked) {
  const auto directory = linked.lock();
  if (!directory) return;
  // Whether a directory is linked is known once its settings were read.
  directory->reload();
  // Has to follow reload(): the notice is queued behind the reading, so a row that asks linked()
  // on hearing it gets the new state. Posted first, it would make the rows redraw the old one.
  directory->afterQueued([] { NotificationCenter::defaultCenter().postAsync(Notification(kOpenDirectoryLinked)); });
}

namespace {

// A box's Sign Out over a link that forgets its server and password; `done` gets why it failed.
template <class Link>
std::function<void(std::function<void(const QString&)>)> signOutThrough(std::weak_ptr<Link> weak) {
  // Works for any link whose signOut takes a callback with an Error. The weak pointer is captured,
  // not a locked one, so an open box does not keep its link alive.
  return [weak](std::function<void(const QString&)> done) {
    const auto link = weak.lock();
    if (!link) return done(L("The program is closing."));
    // The outer `done` is const inside its lambda, because that lambda is not mutable, so this
    // move in fact copies it and the port can be called again.
    link->signOut([done = std::move(done)](Error e) { done(e.ok() ? QString() : e.description); });
  };
}

KView* makeWebDavBox(const QRectF& frame, const std::weak_ptr<cloud::WebDavLink>& webDav) {
  WebDavBox::Ports ports;
  ports.current = [webDav] {
    const auto link = webDav.lock();
    // An unlinked account and a link that is gone look the same to the box: empty fields, ready
    // for a first sign-in.
    if (!link || !link->linked()) return WebDavBox::Fields{};
    const cloud::WebDavSettings s = link->settings();
    // The password's place is left empty, so the stored password is not put back into the box; the
    // user types it again to sign in anew.
    return WebDavBox::Fields{s.server.toString(), s.user, {}, s.nextcloud};
  };
  ports.signIn = [webDav](const WebDavBox::Fields& f, std::function<void(const QString&)> done) {
    const auto link = webDav.lock();
    if (!link) return done(L("The program is closing."));
    // Starting from the present settings keeps whatever the box does not show when an account
    // already linked signs in again. The server, user, Nextcloud flag and CA file are replaced
    // below in either case.
    cloud::WebDavSettings s = link->linked() ? link->settings() : cloud::WebDavSettings{};
    // Taken as written: an address without https is refused, never guessed into http.
    s.server = QUrl(f.server);
    s.user = f.user;
    s.nextcloud = f.nextcloud;
    // Checked against the trust the mail servers' certificates are, as the directory's sign-in.
    s.caFile = TlsVerifier::additionalCaFile();
    // The password travels beside the settings, not in them. The box hears an empty string on
    // success, otherwise the error's description.
    link->signIn(s, f.password, [done = std::move(done)](Error e) { done(e.ok() ? QString() : e.description); });
  };
  ports.signOut = signOutThrough(webDav);
  return new WebDavBox(frame, std::move(ports));
}

KView* makeFtpBox(const QRectF& frame, const std::weak_ptr<cloud::FileServerLink>& server) {
  FtpBox::Ports ports;
  ports.current = [server] {
    const auto link = server.lock();
    if (!link || !link->linked()) return FtpBox::Fields{};
    const cloud::FileServerSettings s = link->settings();
    // As with WebDAV the password's place is empty. The key file and the address for links are
    // given back, so signing in again does not drop them.
    return FtpBox::Fields{s.server.toString(), s.user, {}, s.keyFile, s.links.toString()};
  };
  // `acceptKey` is passed on to the link unchanged. The answer has two parts, the error text and a
  // host key, which is why this port has its own Answer type where the other boxes take a plain
  // string.
  ports.signIn = [server](const FtpBox::Fields& f, const QString& acceptKey, std::function<void(const FtpBox::Answer&)> done) {
    const auto link = server.lock();
    if (!link) return done({L("The program is closing."), {}});
    // Taken as written: ftp:// is refused, never guessed into anything else.
    cloud::FileServerSettings s;
    // The settings start from defaults here, not from those in use, so a field the user emptied is
    // emptied in the new link too.
    s.server = QUrl(f.server);
    s.user = f.user;
    s.keyFile = f.keyFile;
    s.links = QUrl(f.links);
    s.caFile = TlsVerifier::additionalCaFile();
    link->signIn(s, f.password, acceptKey, [done = std::move(done)](Error e) {
      // An error can bring the server's host key in its userInfo, and the box gets it beside the
      // description. Where the entry is missing, value() gives an invalid QVariant and toString()
      // an empty string, so an empty second part means there is no key to show.
      done({e.ok() ? QString() : e.description, e.userInfo.value(QStringLiteral("hostKey")).toString()});
    });
  };
  ports.signOut = signOutThrough(server);
  return new FtpBox(frame, std::move(ports));
}

KView* makeCloudAppBox(const QRectF& frame, const std::weak_ptr<cloud::CloudAppLink>& cloudApp) {
  CredentialsBox::Ports ports;
  ports.current = [cloudApp] {
    const auto link = cloudApp.lock();
    // CredentialsBox has a single text for its state, the user's name; a link that is gone gives
    // an empty one.
    return link ? link->user() : QString();
  };
  ports.signIn = [cloudApp](const QString& user, const QString& password, std::function<void(const QString&)> done) {
    const auto link = cloudApp.lock();
    if (!link) return done(L("The program is closing."));
    // The address the settings give now, not only those of the program's start.
    link->load([cloudApp, user, password, done = std::move(done)]() mutable {
      // load() answers later, and the link may have gone by then, so it is locked a second time
      // instead of being kept alive by the callback. The lambda is mutable so that `done` can be
      // moved on into signIn's callback.
      const auto again = cloudApp.lock();
      if (!again) return done(L("The program is closing."));
      again->signIn(user, password, [done = std::move(done)](Error e) { done(e.ok() ? QString() : e.description); });
    });
  };
  ports.signOut = signOutThrough(cloudApp);
  return new CredentialsBox(frame,
                            {QStringLiteral("CloudApp"), L("Add your CloudApp account and your files will be uploaded automatically when attached:"),
                             QStringLiteral("CloudApp_Button")},
                            std::move(ports));
}

// A box linking an account through a sign-in in the browser with the registration `signIn` gives.
KView* makeBrowserLinkBox(const QRectF& frame, const std::weak_ptr<cloud::BrowserLinkedAccount>& account, OAuthConfig (*signIn)(),
                          const QString& title, const QString& text) {
  // `signIn` is a plain function pointer, called after load() has answered, so the registration is
  // made from the settings as they are at that moment, not when the box was made.
  BrowserLinkBox::Ports ports;
  ports.current = [account] {
    const auto link = account.lock();
    return link ? link->account() : QString();
  };
  // `done` takes the account's name and the error text. It is copied through the nested callbacks,
  // not moved, because several of the exits below call it.
  ports.link = [account, signIn](std::function<void(const QString&, const QString&)> done) {
    const auto first = account.lock();
    if (!first) return done({}, L("The program is closing."));
    // The addresses the settings give now, not only those of the program's start; then, on the
    // main thread, where the sign-in's listener and token requests live, the sign-in in the
    // browser. It ends exactly once (by the redirect, an error or its time-out) and goes then.
    first->load([account, signIn, done] {
      // The finishing callback must reach the sign-in object, which does not exist until that
      // callback has been passed to its constructor. The shared holder breaks the circle: it is
      // captured empty and filled afterwards. Being a QPointer, it turns null if the object is
      // destroyed some other way.
      auto holder = std::make_shared<QPointer<OAuthSignIn>>();
      auto* asking = new OAuthSignIn(std::make_shared<OAuthTokenClient>(signIn()), QString(), UrlOpener::shared(), nullptr,
                                     [holder, account, done](Error e, OAuthSignInResult r) {
                                       // deleteLater and not delete, since this runs inside a
                                       // callback of the very object being removed. It comes
                                       // before the early returns, so the object goes on failure
                                       // and when the link is gone as well.
                                       if (*holder) (*holder)->deleteLater();
                                       const auto link = account.lock();
                                       if (!link) return done({}, L("The program is closing."));
                                       if (!e.ok()) return done({}, e.description);
                                       // The browser's sign-in yields tokens; the account counts
                                       // as linked for the box once link() has taken them without
                                       // an error.
                                       link->link(cloud::BrowserTokens{r.accessToken, r.refreshToken, r.expiresIn}, [account, done](Error e2) {
                                         const auto l = account.lock();
                                         // The name is read after linking, when the account knows
                                         // it. Success gives the name and an empty error text; a
                                         // failure gives an empty name and the description.
                                         done(e2.ok() && l ? l->account() : QString(), e2.ok() ? QString() : e2.description);
                                       });
                                     });
      *holder = asking;
      // Started after the holder is filled: an answer coming during start() would otherwise find
      // the holder empty, and the object would not be deleted.
      asking->start();
    });
  };
  ports.unlink = signOutThrough(account);
  return new BrowserLinkBox(frame, {title, text}, std::move(ports));
}

KView* makeDroplrBox(const QRectF& frame, const std::weak_ptr<cloud::DroplrLink>& droplr) {
  CredentialsBox::Ports ports;
  ports.current = [droplr] {
    const auto link = droplr.lock();
    return link ? link->user() : QString();
  };
  ports.signIn = [droplr](const QString& user, const QString& password, std::function<void(const QString&)> done) {
    const auto link = droplr.lock();
    if (!link) return done(L("The program is closing."));
    // The address and keys the settings give now, not only those of the program's start.
    link->load([droplr, user, password, done = std::move(done)]() mutable {
      // Locked again after the wait for load(), as the link may have gone meanwhile; signing in
      // before load() answers would use the older address and keys.
      const auto again = droplr.lock();
      if (!again) return done(L("The program is closing."));
      again->signIn(user, password, [done = std::move(done)](Error e) { done(e.ok() ? QString() : e.description); });
    });
  };
  ports.signOut = signOutThrough(droplr);
  return new CredentialsBox(frame,
                            {QStringLiteral("Droplr"), L("Add your Droplr account and your files will be uploaded automatically when attached:"),
                             QStringLiteral("Droplr_Button")},
                            std::move(ports));
}

KView* makeCardDavBox(const QRectF& frame, const std::weak_ptr<CardDavLink>& cardDav) {
  CardDavBox::Ports ports;
  ports.current = [cardDav] {
    const auto link = cardDav.lock();
    if (!link || !link->linked()) return CardDavBox::Fields{};
    const CardDavLink::Settings s = link->settings();
    // The third field, the password, stays empty, as in the WebDAV box.
    return CardDavBox::Fields{s.server.toString(), s.user, {}};
  };
  ports.signIn = [cardDav](const CardDavBox::Fields& f, std::function<void(const QString&)> done) {
    const auto link = cardDav.lock();
    if (!link) return done(L("The program is closing."));
    // Taken as written: an address without https is refused, never guessed into http.
    CardDavLink::Settings s;
    s.server = QUrl(f.server);
    s.user = f.user;
    link->signIn(s, f.password, [done = std::move(done)](Error e) { done(e.ok() ? QString() : e.description); });
  };
  ports.signOut = signOutThrough(cardDav);
  return new CardDavBox(frame, std::move(ports));
}

}  // namespace

// Fills the client table and makeBox first, then creates the controller from them. A null link is
// allowed: its service gets neither a client nor a box here. The directory is announced even
// before the controller exists, as the notice is posted asynchronously.
ServicesParts buildServices(const std::shared_ptr<LdapDirectory>& directory, const CloudLinksParts& cloud,
                            const std::shared_ptr<CardDavLink>& cardDav) {
  ServicesParts parts;
  parts.linkedDirectory = directory;
  announceDirectoryLink(directory);
  const std::weak_ptr<LdapDirectory> weak = directory;
  const auto linked = [weak] {
    const auto d = weak.lock();
    return d && d->linked();
  };
  ConfigServicesController::Ports ports;
  // The directory's box is the preferences' own (directoryBoxPorts below).
  ports.clients.insert(ConfigServiceModel::kOpenDirectory, std::make_shared<ServiceState>(linked));
  // Weak copies are taken of null links too, so that makeBox can capture them all alike; one made
  // from a null pointer never locks.
  const std::weak_ptr<cloud::WebDavLink> webDav = cloud.webDav;
  if (cloud.webDav)
    ports.clients.insert(ConfigServiceModel::kWebDav, std::make_shared<ServiceState>([webDav] {
                           // The state is a question asked of the link each time, not a value
                           // stored here, so a sign-in or sign-out needs no update of this table.
                           const auto link = webDav.lock();
                           return link && link->linked();
                         }));
  const std::weak_ptr<cloud::FileServerLink> fileServer = cloud.fileServer;
  if (cloud.fileServer)
    ports.clients.insert(ConfigServiceModel::kFtp, std::make_shared<ServiceState>([fileServer] {
                           const auto link = fileServer.lock();
                           return link && link->linked();
                         }));
  const std::weak_ptr<cloud::CloudAppLink> cloudApp = cloud.cloudApp;
  if (cloud.cloudApp)
    ports.clients.insert(ConfigServiceModel::kCloudApp, std::make_shared<ServiceState>([cloudApp] {
                           const auto link = cloudApp.lock();
                           return link && link->linked();
                         }));
  const std::weak_ptr<cloud::DroplrLink> droplr = cloud.droplr;
  if (cloud.droplr)
    ports.clients.insert(ConfigServiceModel::kDroplr, std::make_shared<ServiceState>([droplr] {
                           const auto link = droplr.lock();
                           return link && link->linked();
                         }));
  const std::weak_ptr<cloud::DropboxLink> dropbox = cloud.dropbox;
  if (cloud.dropbox)
    ports.clients.insert(ConfigServiceModel::kDropbox, std::make_shared<ServiceState>([dropbox] {
                           const auto link = dropbox.lock();
                           return link && link->linked();
                         }));
  const std::weak_ptr<cloud::GoogleDriveLink> drive = cloud.googleDrive;
  if (cloud.googleDrive)
    ports.clients.insert(ConfigServiceModel::kGoogleDrive, std::make_shared<ServiceState>([drive] {
                           const auto link = drive.lock();
                           return link && link->linked();
                         }));
  const std::weak_ptr<cloud::BoxLink> box = cloud.box;
  if (cloud.box)
    ports.clients.insert(ConfigServiceModel::kBox, std::make_shared<ServiceState>([box] {
                           const auto link = box.lock();
                           return link && link->linked();
                         }));
  const std::weak_ptr<CardDavLink> books = cardDav;
  if (cardDav)
    ports.clients.insert(ConfigServiceModel::kCardDav, std::make_shared<ServiceState>([books] {
                           const auto link = books.lock();
                           return link && link->linked();
                         }));
  // A box is made when the type matches and the link is still alive. For example, kFtp with its
  // link gone fails the second half of its own test, matches no other type and falls through to
  // null. The caller gets a raw pointer to a new view.
  ports.makeBox = [webDav, books, fileServer, cloudApp, droplr, dropbox, drive, box](const ConfigServiceModel& service, const QRectF& frame) -> KView* {
    if (service.cfType() == ConfigServiceModel::kWebDav && webDav.lock()) return makeWebDavBox(frame, webDav);
    if (service.cfType() == ConfigServiceModel::kFtp && fileServer.lock()) return makeFtpBox(frame, fileServer);
    if (service.cfType() == ConfigServiceModel::kCloudApp && cloudApp.lock()) return makeCloudAppBox(frame, cloudApp);
    if (service.cfType() == ConfigServiceModel::kDroplr && droplr.lock()) return makeDroplrBox(frame, droplr);
    // The three browser services share one maker: the weak pointer converts to the base
    // BrowserLinkedAccount, and the registration function is passed uncalled.
    if (service.cfType() == ConfigServiceModel::kDropbox && dropbox.lock())
      return makeBrowserLinkBox(frame, dropbox, dropboxSignIn, QStringLiteral("Dropbox"),
                                L("Link your Dropbox and files you attach as links are uploaded to it. You sign in in your browser."));
    if (service.cfType() == ConfigServiceModel::kGoogleDrive && drive.lock())
      return makeBrowserLinkBox(frame, drive, googleDriveSignIn, QStringLiteral("Google Drive"),
                                L("Link your Google Drive and files you attach as links go to it. You sign in in your browser."));
    if (service.cfType() == ConfigServiceModel::kBox && box.lock())
      return makeBrowserLinkBox(frame, box, boxSignIn, QStringLiteral("Box"),
                                L("Link your Box and files you attach as links go to its folder Skylark. You sign in in your browser."));
    if (service.cfType() == ConfigServiceModel::kCardDav && books.lock()) return makeCardDavBox(frame, books);
    // Callers must expect null. The directory always ends here, although it has a client above.
    return nullptr;
  };
  // The ports are moved away, so every client and makeBox must be set before this.
  parts.services = ConfigServicesController::create(std::move(ports));
  parts.customSounds = CustomSoundsController::create(DataFolder::path(DataFolder::Subfolder::Sounds));
  // The listing runs off the main thread, so the list may still be empty when the parts are
  // returned.
  parts.customSounds->Load();
  return parts;
}

DirectoryBoxPorts directoryBoxPorts(const std::weak_ptr<LdapDirectory>& directory, std::function<std::shared_ptr<SecretStore>()> secrets) {
  DirectoryBoxPorts ports;
  // The store is fetched through a function at each use, so one opened after the ports were made
  // is still found. With no account services the default gives null, which the ports below have to
  // handle.
  if (!secrets) {
    secrets = [] {
      const auto services = AccountServices::shared();
      return services ? services->secrets : nullptr;
    };
  }
  // The shared answer of sign-in and sign-out when there is no store to write to or delete from.
  const auto noStore = [] { return Error(kDirectoryErrorDomain, LdapConnection::Settings, QStringLiteral("The secret store is not open.")); };
  ports.stored = [secrets](std::function<void(DirectoryBoxPorts::Values, bool)> answer) {
    // The secret store may ask the desktop's keyring over the bus: never on the main thread.
    ConcurrentQueue::global(QueuePriority::High)->async([secrets, answer = std::move(answer)]() mutable {
      // Without a store the values stay as constructed and are answered all the same, so the box
      // is not left waiting.
      LdapSettings::Loaded loaded;
      if (const auto store = secrets()) loaded = LdapSettings::load(*store);
      reportError(loaded.error, QStringLiteral("Reading the directory's settings"));
      MainQueue::shared()->async([loaded, answer = std::move(answer)] {
        const LdapSettings& s = loaded.settings;
        // Back on the main queue for the box. The flag is true when the reading succeeded and the
        // settings name a link; a failed reading gives false whatever the values hold.
        answer({s.server, s.user, s.password}, loaded.error.ok() && s.linked());
      });
    });
  };
  // After a change the rows that show the link redraw once the directory has read it again.
  const auto announce = [directory] {
    // The notice goes behind the work already queued at the directory, so the rows do not redraw
    // from the older state.
    if (const auto d = directory.lock())
      d->afterQueued([] { NotificationCenter::defaultCenter().postAsync(Notification(kOpenDirectoryLinked)); });
  };
  ports.signIn = [directory, secrets, announce, noStore](DirectoryBoxPorts::Values typed, std::function<void(Error)> answer) {
    const auto d = directory.lock();
    if (!d) return answer(Error(kDirectoryErrorDomain, LdapConnection::Settings, QStringLiteral("The directory is not running.")));
    LdapSettings settings;
    settings.server = typed.server;
    settings.user = typed.user;
    settings.password = typed.password;
    // Checked against the trust the mail servers' certificates are.
    settings.caFile = TlsVerifier::additionalCaFile();
    // The first callback saves the settings the directory hands it and returns the outcome, with
    // noStore's error if the store is missing; the second gets the final result. Keeping the save
    // in a callback leaves its moment to the directory.
    d->signIn(std::move(settings), [secrets, noStore](const LdapSettings& checked) {
      const auto store = secrets();
      return store ? checked.save(*store) : noStore();
    }, [announce, answer = std::move(answer)](Error error) {
      // A refused sign-in tells the rows nothing.
      if (error.ok()) announce();
      answer(error);
    });
  };
  ports.signOut = [directory, secrets, announce, noStore](std::function<void(Error)> answer) {
    const auto d = directory.lock();
    if (!d) return answer(Error(kDirectoryErrorDomain, LdapConnection::Settings, QStringLiteral("The directory is not running.")));
    d->signOut([secrets, noStore] {
      const auto store = secrets();
      return store ? LdapSettings::remove(*store) : noStore();
    }, [announce, answer = std::move(answer)](Error error) {
      // Told even after an error, unlike the sign-in. The notice carries no state of its own; the
      // rows ask the directory again, so they show whatever the sign-out left.
      announce();
      answer(error);
    });
  };
  ports.showError = [](const QString& text) { LogController::sharedcontroller().PostErrorString(text); };
  ports.usage = [](const QString& event) { LogController::sharedcontroller().TrackEventVersionActionPreference(event); };
  return ports;
}

}  // namespace skylark
