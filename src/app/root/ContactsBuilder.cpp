#include "app/root/ContactsBuilder.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/GoogleOAuth.h"
#include "accounts/ProviderModel.h"
#include "composer/AddressIndex.h"
#include "composer/CompletionController.h"
#include "contacts/directory/ExchangeNameSearch.h"
#include "composer/RecipientWriter.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "contacts/sources/CardDavLink.h"
#include "contacts/sources/CardDavLinks.h"
#include "backends/exchange/account/ExchangeContacts.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "contacts/sources/EdsBook.h"
#include "contacts/sources/GooglePeople.h"
#include "contacts/sources/VCardFolder.h"
#include "contacts/sources/VCardFolderWatcher.h"
#include "contacts/store/AddressStore.h"
#include "core/LogController.h"
#include "model/AddressModel.h"
#include "core/LogSink.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/eds/EdsWorker.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpEngine.h"
#include "settings/prefs/ConfigServiceModel.h"
#include "settings/prefs/PrefsPorts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <future>
#include <mutex>

namespace skylark {

namespace {

const QString kSourcesKey = QStringLiteral("ContactsSources");
// Each request of an Exchange contacts read waits at most this long for its answer.
constexpr int kExchangeContactsTimeoutSeconds = 60;
const QString kFolderKey = QStringLiteral("ContactsFolder");

class NoDesktopContacts final : public Unbuilt {
 public:
  QString unbuiltName() const override { return QStringLiteral("GNOME Contacts (not in this build)"); }
};

// "Add to Contacts" to GNOME Contacts when it alone is chosen; with the contacts folder among the
// sources, to the linked CardDAV server's book (made there, then kept in its subfolder), else to
// the folder, the program's own book. The CardDAV book is the one chosen in the Advanced pane (the
// first linked server's first book until one is). What the server refused is told to the user.
class ChosenContactsWriter final : public ContactsWriter {
 public:
  ChosenContactsWriter(std::weak_ptr<VCardFolder> folder, std::weak_ptr<EdsBook> desktop) : folder_(std::move(folder)), desktop_(std::move(desktop)) {}
  void setCardDav(std::weak_ptr<CardDavLinks> cardDav) {
    std::lock_guard lock(mutex_);
    cardDav_ = std::move(cardDav);
  }
  Error addContact(const AddressPtr& address, bool* written) override {
    if (written) *written = false;
    const auto desktop = desktop_.lock();
    if (desktop && contactSources() == ContactSources::Desktop) return desktop->addContact(address, written);
    const auto folder = folder_.lock();
    if (const auto cardDav = link(); cardDav && cardDav->anyLinked() && address) {
      // A person a card of the contacts folder (which may be the user's own) holds is not added twice.
      if (folder && folder->holds(address->mail().value_or(QString()))) return Error::none();
      // The server answers on the main queue; the store's writer does not wait for it.
      cardDav->addContact(address->firstName().value_or(QString()), address->lastName().value_or(QString()), address->mail().value_or(QString()),
                          [](Error e, bool) {
                            if (!e.ok()) LogController::sharedcontroller().PostErrorString(QStringLiteral("Add to Contacts: %1").arg(e.description));
                          });
      return Error::none();
    }
    if (!folder) return Error::none();
    return folder->addContact(address, written);
  }

 private:
  std::shared_ptr<CardDavLinks> link() const {
    std::lock_guard lock(mutex_);
    return cardDav_.lock();
  }

  std::weak_ptr<VCardFolder> folder_;
  std::weak_ptr<EdsBook> desktop_;
  mutable std::mutex mutex_;
  std::weak_ptr<CardDavLinks> cardDav_;
};

// The account's access token for its contacts, asked from the address store's writer: the one the
// sign-in holds while it is good for another minute, else (or when the server refused it) a fresh
// one, waited for at most half a minute. The sign-in's own waiting blocks are left in place.
std::optional<QString> googleAccessToken(const std::weak_ptr<AccountModel>& weak, bool force) {
  const auto account = weak.lock();
  const ProviderPtr provider = account ? account->provider() : nullptr;
  if (!provider) return std::nullopt;
  const auto current = [&]() -> std::optional<QString> {
    const QString token = provider->oAuthAccessToken();
    const QDateTime expiry = provider->oAuthExpirationDate();
    if (token.isEmpty() || !expiry.isValid() || expiry <= QDateTime::currentDateTimeUtc().addSecs(60)) return std::nullopt;
    return token;
  };
  const QString before = provider->oAuthAccessToken();
  if (!force)
    if (auto t = current()) return t;
  auto arrived = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  std::future<void> done = arrived->get_future();
  const NotificationCenter::Token watch = NotificationCenter::defaultCenter().addObserver(
      kNewOAuthToken, nullptr, nullptr, [arrived, once](const Notification&) { std::call_once(*once, [&] { arrived->set_value(); }); });
  GoogleOAuth::shared().checkOAuth2(account, force);
  if (!force && current()) return current();
  done.wait_for(std::chrono::seconds(30));
  const auto fresh = current();
  if (force && fresh && *fresh == before) return std::nullopt;  // nothing newer came
  return fresh;
}

// The Google contacts of every enabled Gmail account that signs in with OAuth and imports its
// contacts, when the program has a Google client at all.
struct GoogleParts {
  std::shared_ptr<GooglePeopleSources> registry;
  std::shared_ptr<http::HttpEngine> engine;
  std::shared_ptr<WebPictureFetch> photos;
  QString folder;  // where each account's sync token and people are kept
};

QList<std::shared_ptr<ContactsSource>> googleSources(const GoogleParts& google) {
  QList<std::shared_ptr<ContactsSource>> out;
  const auto& registry = google.registry;
  const auto accounts = AccountsController::shared();
  if (!registry || !accounts || !GoogleOAuth::shared().available()) return out;
  QStringList listed;
  for (const AccountModelPtr& account : accounts->RealAccounts()) {
    if (!account || !account->isGmailAccount() || !account->provider()->useOAuth()) continue;
    const AccountSettings settings = account->settings();
    if (!settings.enabled || !settings.importGmail) continue;
    const QString mail = account->mail();
    listed << mail;
    out << registry->sourceFor(mail, [&] {
      GooglePeopleSource::Options o;
      o.account = mail;
      if (const QString api = UserDefaults::standard().stringValue(QStringLiteral("googlePeopleEndpoint")); OAuthConfig::isSafeEndpoint(api)) o.api = QUrl(api);
      o.caFile = TlsVerifier::additionalCaFile();
      o.engine = google.engine;
      o.photos = google.photos;
      // By a digest of the address, so the file's name carries nothing of it.
      o.keptFile = QDir(google.folder).filePath(
          QStringLiteral("google-people-%1.json")
              .arg(QString::fromLatin1(QCryptographicHash::hash(mail.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(32))));
      o.token = [weak = std::weak_ptr<AccountModel>(account)](bool force) { return googleAccessToken(weak, force); };
      o.enabled = [weak = std::weak_ptr<AccountModel>(account)] {
        const auto a = weak.lock();
        return a && a->settings().importGmail && GoogleOAuth::contactsAllowed(a->mail());
      };
      return o;
    });
  }
  // A removed account's source goes, with the photos and people it kept.
  registry->keepOnly(listed);
  return out;
}

}  // namespace

std::function<QList<std::pair<QString, QImage>>(const QString& address)> googlePictureCandidates(
    const std::shared_ptr<GooglePeopleSources>& registry) {
  return [weak = std::weak_ptr<GooglePeopleSources>(registry)](const QString& address) -> QList<std::pair<QString, QImage>> {
    const auto sources = weak.lock();
    const auto accounts = AccountsController::shared();
    if (!sources || !accounts) return {};
    QSet<QString> importing;
    for (const AccountModelPtr& account : accounts->RealAccounts()) {
      if (!account || !account->isGmailAccount()) continue;
      const AccountSettings settings = account->settings();
      if (settings.enabled && settings.importGmail) importing.insert(account->mail().trimmed().toLower());
    }
    return sources->photosFor(address, [&](const QString& account) { return importing.contains(account.trimmed().toLower()); });
  };
}

ContactSources contactSources() {
  const qint64 v = UserDefaults::standard().integerValue(kSourcesKey, qint64(ContactSources::Both));
  return v >= 0 && v <= 2 ? ContactSources(v) : ContactSources::Both;
}

void setContactSources(ContactSources sources) {
  if (const Error e = UserDefaults::standard().setValue(kSourcesKey, int(sources)); !e.ok())
    SystemLog(kLogWordError, QStringLiteral("The contacts' source could not be kept: %1").arg(e.description));
}

QString contactsFolder() {
  const QString chosen = UserDefaults::standard().stringValue(kFolderKey);
  if (!chosen.isEmpty()) return chosen;
  return VCardFolder::defaultFolder(DataFolder::path(DataFolder::Subfolder::Addresses));
}

bool setContactsFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (!folder.isEmpty() && !info.isDir()) return false;
  const QString kept = folder.isEmpty() ? QString() : info.absoluteFilePath();
  if (const Error e = UserDefaults::standard().setValue(kFolderKey, kept); !e.ok()) {
    SystemLog(kLogWordError, QStringLiteral("The contacts folder could not be kept: %1").arg(e.description));
    return false;
  }
  return true;
}

ContactParts buildContacts() {
  ContactParts c;
  // Until its load is published the store answers from an empty snapshot.
  const QString folder = DataFolder::path(DataFolder::Subfolder::Addresses);
  // The system contacts: the user's own vCard folder (the chosen one, asked at each import).
  // What was read of its files is kept beside the store, so that a start parses only changed files.
  // A CardDAV server's books are kept in the program's own contacts folder, read with the chosen one.
  c.contactsFolder = std::make_shared<VCardFolder>([] { return contactsFolder(); }, QDir(folder).filePath(QStringLiteral("contacts-folder-files")),
                                                   [folder] { return VCardFolder::defaultFolder(folder); });
  // The desktop's address books, beside the folder; the worker is asked nothing before the first import.
  c.eds = EdsWorker::start();
  if (EdsWorker::compiled()) c.desktopContacts = std::make_shared<EdsBook>(c.eds);
  else c.desktopContactsStandIn = std::make_shared<NoDesktopContacts>();
  AddressStore::Options options;
  options.folder = folder;
  options.earlierPermissionsFolder = DataFolder::root();
  // A Gmail account's Google contacts come after the system contacts.
  c.googlePeople = std::make_shared<GooglePeopleSources>();
  GoogleParts google{c.googlePeople, http::HttpEngine::create(), nullptr, folder};
  WebPictureFetch::Options photoOptions;
  photoOptions.caFile = TlsVerifier::additionalCaFile();
  // The demo and the journeys serve Google's photos from their loopback People stand-in under
  // this name (the test CA's certificate names it); users never set it.
  if (const QString standIn = qEnvironmentVariable("SKYLARK_DEMO_GOOGLE_PHOTOS"); !standIn.isEmpty()) {
    photoOptions.loopbackNames = {standIn};
    if (const QString ca = qEnvironmentVariable("SKYLARK_DEMO_WEB_CA"); photoOptions.caFile.isEmpty() && !ca.isEmpty()) photoOptions.caFile = ca;
  }
  google.photos = std::make_shared<WebPictureFetch>(google.engine, photoOptions);
  // An Exchange account's contacts come last, each read on a connection of its own.
  c.exchangeContacts = std::make_shared<ExchangeContactsSources>();
  c.exchangeContacts->setTransports([](const AccountModelPtr& account, Error* error) -> std::shared_ptr<ews::EwsTransport> {
    const auto checker = std::dynamic_pointer_cast<ews::EwsChecker>(ExchangeChecker::shared());
    if (!checker) {
      if (error) *error = Error(kSkylarkErrorDomain, 4, QStringLiteral("Exchange is not available."));
      return nullptr;
    }
    return checker->transportFor(account, kExchangeContactsTimeoutSeconds, error);
  });
  options.sources = [source = std::weak_ptr<VCardFolder>(c.contactsFolder), desktop = std::weak_ptr<EdsBook>(c.desktopContacts), google,
                     exchange = std::weak_ptr<ExchangeContactsSources>(c.exchangeContacts)] {
    QList<std::shared_ptr<ContactsSource>> sources;
    const ContactSources chosen = contactSources();
    if (auto s = source.lock(); s && chosen != ContactSources::Desktop) sources << s;
    if (auto d = desktop.lock(); d && chosen != ContactSources::Folder) sources << d;
    sources << googleSources(google);
    if (const auto e = exchange.lock(); e && AccountsController::shared()) sources << e->sourcesFor(AccountsController::shared()->RealAccounts());
    return sources;
  };
  const auto writer = std::make_shared<ChosenContactsWriter>(c.contactsFolder, c.desktopContacts);
  options.contactsWriter = [writer]() -> std::shared_ptr<ContactsWriter> { return writer; };
  c.addresses = AddressStore::open(std::move(options));
  // A change in a desktop book is imported a second after it was told.
  if (c.desktopContacts)
    c.desktopContacts->watch([store = std::weak_ptr<AddressStore>(c.addresses)] {
      if (auto s = store.lock(); s && contactSources() != ContactSources::Folder) s->SynchAddressesGroups();
    });
  // A Gmail account's owner allowed its contacts: they are imported at once.
  c.googleAllowed = std::make_shared<NotificationCenter::Token>(NotificationCenter::defaultCenter().addObserver(
      kGoogleContactsAllowed, MainQueue::shared(), [store = std::weak_ptr<AddressStore>(c.addresses)](const Notification&) {
        if (auto s = store.lock()) s->SynchAddressesGroups();
      }));
  // A change in the folder (a card edited, a sync program's burst) is imported a second later.
  c.contactsWatcher = std::make_shared<VCardFolderWatcher>(contactsFolder(),
                                                           [store = std::weak_ptr<AddressStore>(c.addresses)] {
                                                             if (auto s = store.lock()) s->SynchAddressesGroups();
                                                           });
  // The CardDAV server's books: read by the folder above once a sync wrote them (on the link's
  // queue, never the main thread), which then has the store import them.
  // The books' folders stay in the program's own contacts folder, never in a folder the user chose.
  const QString booksFolder = VCardFolder::defaultFolder(folder);
  c.cardDavLinks = CardDavLinks::create({
      SecretStore::create(DataFolder::path(DataFolder::Subfolder::General)),
      http::HttpEngine::create(),
      // The program's defaults live as long as the program.
      std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard()),
      MainQueue::shared(),
      [] { NotificationCenter::defaultCenter().postAsync(Notification(kCardDavLinked)); },
      [booksFolder] { return booksFolder; },
      [store = std::weak_ptr<AddressStore>(c.addresses)] {
        if (auto s = store.lock()) s->SynchAddressesGroups();
      },
      // Checked against the trust the mail servers' certificates are.
      [] { return TlsVerifier::additionalCaFile(); },
      [] { NotificationCenter::defaultCenter().postAsync(Notification(kCardDavBooksChanged)); },
  });
  c.cardDav = c.cardDavLinks->first();
  writer->setCardDav(c.cardDavLinks);
  c.cardDavLinks->load([link = std::weak_ptr<CardDavLinks>(c.cardDavLinks)] {
    NotificationCenter::defaultCenter().postAsync(Notification(kCardDavLinked));
    if (auto l = link.lock()) l->syncNow();
  });
  c.cardDavTimer = std::make_shared<QTimer>();
  c.cardDavTimer->setInterval(std::chrono::minutes(30));
  QObject::connect(c.cardDavTimer.get(), &QTimer::timeout, [link = std::weak_ptr<CardDavLinks>(c.cardDavLinks)] {
    if (auto l = link.lock()) l->syncNow();
  });
  c.cardDavTimer->start();
  if (const Error opened = c.addresses->openError(); !opened.ok())
    SystemLog(kLogWordError, QStringLiteral("The address store: %1").arg(opened.description));
  c.contacts = c.addresses;
  c.recipientHooks = std::make_shared<NoRecipientHooks>();
  c.addressIndex = AddressIndexKeeper::start(c.addresses);
  // The directory's settings are the secret store's items, read on its own queue; the server's
  // certificate is checked against the trust the mail servers' are.
  c.ldap = LdapDirectory::create([] {
    LdapSettings::Loaded loaded = LdapSettings::load(*AccountServices::shared()->secrets);
    loaded.settings.caFile = TlsVerifier::additionalCaFile();
    return loaded;
  });
  c.ldapDirectory = c.ldap;
  return c;
}

CardDavBooksPorts cardDavBooksPorts(const std::weak_ptr<CardDavLinks>& links) {
  CardDavBooksPorts ports;
  ports.lines = [links] {
    QList<CardDavBooksPorts::Line> lines;
    const auto all = links.lock();
    if (!all) return lines;
    const auto [targetSlot, targetBook] = all->target();
    for (const auto& link : all->links()) {
      if (!link->linked()) continue;
      const CardDavLink::Settings s = link->settings();
      CardDavBooksPorts::Line server;
      server.slot = link->slot();
      server.server = s.server.toString(QUrl::RemoveUserInfo);
      server.user = s.user;
      server.syncing = link->syncing();
      server.error = link->serverError();
      const auto books = link->books();
      if (books.isEmpty()) lines << server;
      for (const CardDavLink::BookState& b : books) {
        CardDavBooksPorts::Line line = server;
        line.book = b.url;
        line.bookName = b.name;
        line.cards = b.cards;
        line.synced = b.synced;
        if (line.error.isEmpty()) line.error = b.error;
        line.target = link->slot() == targetSlot && (targetBook.isEmpty() ? &b == &books.first()
                                                                          : b.url.adjusted(QUrl::StripTrailingSlash) == targetBook.adjusted(QUrl::StripTrailingSlash));
        lines << line;
      }
    }
    return lines;
  };
  ports.add = [links](const QString& server, const QString& user, const QString& password, std::function<void(const QString&)> done) {
    const auto all = links.lock();
    if (!all) return done(QStringLiteral("CardDAV is not available."));
    CardDavLink::Settings s;
    s.server = QUrl(server);
    s.user = user;
    all->add(std::move(s), password, [done](Error e) { done(e.ok() ? QString() : e.description); });
  };
  ports.remove = [links](int slot, std::function<void(const QString&)> done) {
    const auto all = links.lock();
    if (!all) return done(QStringLiteral("CardDAV is not available."));
    all->remove(slot, [done](Error e) { done(e.ok() ? QString() : e.description); });
  };
  ports.setTarget = [links](int slot, const QUrl& book) {
    if (const auto all = links.lock())
      all->setTarget(slot, book, [](Error e) {
        if (!e.ok()) SystemLog(kLogWordError, QStringLiteral("CardDAV: the book for new cards could not be kept: %1").arg(e.description));
      });
  };
  ports.watch = [](std::function<void()> changed) -> std::shared_ptr<void> {
    auto tokens = std::make_shared<std::vector<NotificationCenter::Token>>();
    for (const QString& name : {kCardDavLinked, kCardDavBooksChanged})
      tokens->push_back(NotificationCenter::defaultCenter().addObserver(name, MainQueue::shared(), [changed](const Notification&) { changed(); }));
    return tokens;
  };
  return ports;
}

void buildExchangeDirectory(ContactParts& contacts) {
  contacts.exchangeNames = std::make_shared<ExchangeNameSearch>();
  contacts.exchangeDirectory = contacts.exchangeNames;
}

}  // namespace skylark
