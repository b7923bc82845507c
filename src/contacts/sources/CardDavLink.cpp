// Keeping the CardDAV server's settings and password, and syncing its books.
#include "contacts/sources/CardDavLink.h"

#include "contacts/sources/CardDavBook.h"
#include "contacts/sources/VCardFolder.h"
#include "model/AddressModel.h"
#include "core/LogSink.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QUuid>

namespace skylark {

namespace {

QString key(const char* name) { return QLatin1String(CardDavLink::kGroup) + QLatin1Char('/') + QLatin1String(name); }

}  // namespace

QString CardDavLink::Settings::secretAccount() const {
  const QString host = server.port() > 0 ? QStringLiteral("%1:%2").arg(server.host()).arg(server.port()) : server.host();
  return user + QLatin1Char('@') + host;
}

QString CardDavLink::folderNameOf(const QUrl& book) {
  return kFolderPrefix +
         QString::fromLatin1(QCryptographicHash::hash(book.toString(QUrl::RemoveUserInfo).toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

std::shared_ptr<CardDavLink> CardDavLink::create(Ports ports) { return std::shared_ptr<CardDavLink>(new CardDavLink(std::move(ports))); }

CardDavLink::CardDavLink(Ports ports) : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("carddav"))) {}

void CardDavLink::load(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    Settings s;
    if (const auto& d = self->ports_.defaults) {
      s.server = QUrl(d->stringValue(key("server")));
      s.user = d->stringValue(key("user"));
      s.caFile = d->stringValue(key("caFile"));
    }
    const bool linked = !s.user.isEmpty() && CardDavClient::addressRefusal(s.server).isEmpty();
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = s;
      self->linked_ = linked;
    }
    if (done && self->ports_.answers) self->ports_.answers->async(done);
  });
}

bool CardDavLink::linked() const {
  std::lock_guard lock(mutex_);
  return linked_;
}

CardDavLink::Settings CardDavLink::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void CardDavLink::afterQueued(std::function<void()> block) { queue_->async(std::move(block)); }

void CardDavLink::answer(std::function<void(Error)> done, Error error, bool changed) {
  if (!ports_.answers) return;
  std::function<void()> notice = changed ? ports_.linkChanged : nullptr;
  ports_.answers->async([done = std::move(done), error = std::move(error), notice = std::move(notice)] {
    if (notice) notice();
    if (done) done(error);
  });
}

void CardDavLink::signIn(Settings settings, QString password, std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), settings = std::move(settings), password = std::move(password), done = std::move(done)]() mutable {
    if (const QString why = CardDavClient::addressRefusal(settings.server); !why.isEmpty())
      return self->answer(std::move(done), Error(CardDavClient::kDomain, CardDavClient::NotHttps, why), false);
    if (settings.user.isEmpty() || password.isEmpty())
      return self->answer(std::move(done), Error(CardDavClient::kDomain, CardDavClient::Refused, QStringLiteral("A user name and a password are needed.")), false);
    if (settings.caFile.isEmpty() && self->ports_.caFile) settings.caFile = self->ports_.caFile();
    const CardDavClient client(self->ports_.engine, {settings.server, settings.user, password, settings.caFile});
    QList<CardDavBookRef> books;
    // Nothing is stored before the server took the password and named a book.
    if (Error e = client.discover(&books); !e.ok()) return self->answer(std::move(done), e, false);
    if (!self->ports_.secrets || !self->ports_.defaults)
      return self->answer(std::move(done), Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The settings cannot be kept.")), false);
    if (Error e = self->ports_.secrets->set(QLatin1String(kSecretService), settings.secretAccount(), password); !e.ok())
      return self->answer(std::move(done), Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The password could not be kept: %1").arg(e.description)), false);
    // Another server linked before: its password goes, and its books' folders with the next sync.
    const Settings before = self->settings();
    if (self->linked() && before.secretAccount() != settings.secretAccount())
      if (Error e = self->ports_.secrets->remove(QLatin1String(kSecretService), before.secretAccount()); !e.ok())
        SystemLog(kLogWordError, QStringLiteral("CardDAV: the earlier server's password could not be removed: %1").arg(e.description));
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, QString>>{
             {"server", settings.server.toString(QUrl::RemoveUserInfo)}, {"user", settings.user}, {"caFile", settings.caFile}})
      if (Error e = self->ports_.defaults->setValue(key(name), value); !e.ok())
        return self->answer(std::move(done), Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The settings could not be kept: %1").arg(e.description)), false);
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = settings;
      self->linked_ = true;
    }
    self->answer(std::move(done), Error::none(), true);
    if (Error e = self->syncLocked(settings, password); !e.ok())
      SystemLog(kLogWordError, QStringLiteral("CardDAV: the first sync with %1 failed: %2").arg(settings.server.host(), e.description));
  });
}

void CardDavLink::signOut(std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)]() mutable {
    const Settings s = self->settings();
    Error failed;
    if (self->ports_.secrets && !s.user.isEmpty())
      if (Error e = self->ports_.secrets->remove(QLatin1String(kSecretService), s.secretAccount()); !e.ok()) failed = e;
    if (self->ports_.defaults)
      for (const char* name : {"server", "user", "caFile"})
        if (Error e = self->ports_.defaults->remove(key(name)); !e.ok() && failed.ok()) failed = e;
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = Settings{};
      self->linked_ = false;
    }
    if (Error e = self->removeFolders({}); !e.ok() && failed.ok()) failed = e;
    if (self->ports_.cardsChanged) self->ports_.cardsChanged();
    self->answer(std::move(done), std::move(failed), true);
  });
}

Error CardDavLink::removeFolders(const QStringList& keep) {
  const QString contacts = ports_.contactsFolder ? ports_.contactsFolder() : QString();
  if (contacts.isEmpty()) return Error::none();
  QDir dir(contacts);
  for (const QString& name : dir.entryList({kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot))
    if (!keep.contains(name) && !QDir(dir.filePath(name)).removeRecursively())
      return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The folder %1 could not be removed.").arg(dir.filePath(name)));
  return Error::none();
}

SecretLookup CardDavLink::password(const Settings& s) const {
  if (!ports_.secrets) return {std::nullopt, Error(CardDavClient::kDomain, CardDavClient::NotLinked, QStringLiteral("The passwords cannot be read."))};
  SecretLookup found = ports_.secrets->get(QLatin1String(kSecretService), s.secretAccount());
  if (found.error.ok() && !found.found())
    found.error = Error(CardDavClient::kDomain, CardDavClient::Refused, QStringLiteral("No password is kept for %1.").arg(s.secretAccount()));
  return found;
}

void CardDavLink::addContact(QString first, QString last, QString mail, std::function<void(Error, bool)> done) {
  queue_->async([self = shared_from_this(), first = std::move(first), last = std::move(last), mail = std::move(mail), done = std::move(done)] {
    bool written = false;
    Error e = self->addLocked(first, last, mail.trimmed(), &written);
    if (!e.ok()) SystemLog(kLogWordError, QStringLiteral("CardDAV: %1").arg(e.description));
    if (written && self->ports_.cardsChanged) self->ports_.cardsChanged();
    if (done && self->ports_.answers) self->ports_.answers->async([done, e = std::move(e), written] { done(e, written); });
  });
}

// On the link's queue.
Error CardDavLink::addLocked(const QString& first, const QString& last, const QString& mail, bool* written) {
  if (!mail.contains(u'@')) return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("“%1” is not an e-mail address.").arg(mail));
  if (!linked()) return Error(CardDavClient::kDomain, CardDavClient::NotLinked, QStringLiteral("No CardDAV server is linked."));
  const QString contacts = ports_.contactsFolder ? ports_.contactsFolder() : QString();
  if (contacts.isEmpty()) return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("There is no contacts folder."));
  // A person the contacts already hold (in any of the books, or the folder's own cards) is not added twice.
  VCardFolder folder([contacts] { return contacts; });
  if (const std::optional<ContactsBatch> batch = folder.read())
    for (const AddressPtr& a : batch->addresses)
      if (a && a->mail().value_or(QString()).compare(mail, Qt::CaseInsensitive) == 0) return Error::none();
  const Settings s = settings();
  const SecretLookup secret = password(s);
  if (!secret.error.ok()) return secret.error;
  const CardDavClient client(ports_.engine, {s.server, s.user, *secret.secret, s.caFile});
  QList<CardDavBookRef> books;
  if (Error e = client.discover(&books); !e.ok()) return e;
  // The server's first book takes the new people.
  const CardDavBookRef& target = books.first();
  CardDavBook book(client, target.url, QDir(contacts).filePath(folderNameOf(target.url)));
  const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  return book.add(uid, VCardParser::write(uid, first, last, mail), mail, written);
}

void CardDavLink::syncNow(std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    Error result;
    if (self->linked() && self->ports_.secrets) {
      const Settings s = self->settings();
      const SecretLookup password = self->password(s);
      result = password.error.ok() ? self->syncLocked(s, *password.secret) : password.error;
      if (!result.ok()) SystemLog(kLogWordError, QStringLiteral("CardDAV: the sync with %1 failed: %2").arg(s.server.host(), result.description));
    }
    if (done) done(result);
  });
}

// On the link's queue.
Error CardDavLink::syncLocked(const Settings& s, const QString& password) {
  const QString contacts = ports_.contactsFolder ? ports_.contactsFolder() : QString();
  if (contacts.isEmpty()) return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("There is no contacts folder."));
  const CardDavClient client(ports_.engine, {s.server, s.user, password, s.caFile});
  QList<CardDavBookRef> books;
  if (Error e = client.discover(&books); !e.ok()) return e;
  QStringList folders;
  Error first;
  bool changed = false;
  for (const CardDavBookRef& book : books) {
    const QString name = folderNameOf(book.url);
    folders << name;
    CardDavBook sync(client, book.url, QDir(contacts).filePath(name));
    CardDavBook::Counts counts;
    const Error e = sync.sync(&counts);
    changed = changed || counts.written || counts.removed;
    if (!e.ok() && first.ok()) first = e;
  }
  // Books the server no longer has go with their cards.
  QDir dir(contacts);
  const int before = int(dir.entryList({kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot).size());
  if (Error e = removeFolders(folders); !e.ok() && first.ok()) first = e;
  changed = changed || before != folders.size();
  if (changed && ports_.cardsChanged) ports_.cardsChanged();
  return first;
}

}  // namespace skylark
