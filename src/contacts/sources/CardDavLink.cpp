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

#include <algorithm>

namespace skylark {

namespace {

// The length is that of the cut hash folderNameOf makes, and the letters are the lower-case ones
// toHex writes, so a name with capital A to F does not pass.
bool isHash(QStringView text) {
  if (text.size() != 12) return false;
  for (const QChar c : text)
    if (!(c.isDigit() || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

// Counts what lies on disk now, so after a failed sync it still gives the cards kept from before;
// a folder that does not exist gives 0.
int cardsIn(const QString& folder) { return int(QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files).size()); }

}  // namespace

// Slots 0 and 1 share the bare group name; slot 3 gives "CardDAV3".
QString CardDavLink::group() const { return ports_.slot <= 1 ? QLatin1String(kGroup) : QLatin1String(kGroup) + QString::number(ports_.slot); }

// Clamped so that slot 0 lands on the same item as slot 1, as it does in group().
QString CardDavLink::secretService() const { return QStringLiteral("carddav_pswd_%1").arg(std::max(1, ports_.slot)); }

QString CardDavLink::key(const char* name) const { return group() + QLatin1Char('/') + QLatin1String(name); }

// For slot 2, "carddav-" plus twelve hash characters becomes "carddav-2-" plus the same twelve.
// ownsFolder takes this form apart again, so the two must change together.
QString CardDavLink::folderName(const QUrl& book) const {
  const QString first = folderNameOf(book);
  return ports_.slot <= 1 ? first : kFolderPrefix + QString::number(ports_.slot) + u'-' + first.mid(kFolderPrefix.size());
}

// Several servers can share one contacts folder, and removeFolders deletes by this answer. For
// slot 1, "carddav-2-0123456789ab" leaves "2-0123456789ab", 14 characters, which isHash refuses;
// for slot 2 the "2-" is cut first and the remaining 12 pass.
bool CardDavLink::ownsFolder(const QString& name) const {
  if (!name.startsWith(kFolderPrefix)) return false;
  QStringView rest = QStringView(name).mid(kFolderPrefix.size());
  if (ports_.slot > 1) {
    const QString own = QString::number(ports_.slot) + u'-';
    if (!rest.startsWith(own)) return false;
    rest = rest.mid(own.size());
  }
  return isHash(rest);
}

int CardDavLink::ownedFolders() const {
  const QString contacts = ports_.contactsFolder ? ports_.contactsFolder() : QString();
  if (contacts.isEmpty()) return 0;
  int n = 0;
  for (const QString& name : QDir(contacts).entryList({kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot))
    if (ownsFolder(name)) ++n;
  return n;
}

// Handed out as a copy made under the lock, so the caller can walk it while the link's queue puts
// a new list in place.
QList<CardDavLink::BookState> CardDavLink::books() const {
  std::lock_guard lock(mutex_);
  return books_;
}

QString CardDavLink::serverError() const {
  std::lock_guard lock(mutex_);
  return serverError_;
}

bool CardDavLink::syncing() const {
  std::lock_guard lock(mutex_);
  return syncing_;
}

// QUrl gives port -1 when the address names none, so the port appears only when it was written
// out: "alice@host" against "alice@host:8443". The password is stored and found under this text,
// so a change in its form would lose the passwords already kept.
QString CardDavLink::Settings::secretAccount() const {
  const QString host = server.port() > 0 ? QStringLiteral("%1:%2").arg(server.host()).arg(server.port()) : server.host();
  return user + QLatin1Char('@') + host;
}

// Twelve of SHA-1's forty hex digits name the folder. The whole address counts apart from the user
// info, so a book whose address changes, even by a trailing slash, gets a new folder.
QString CardDavLink::folderNameOf(const QUrl& book) {
  return kFolderPrefix +
         QString::fromLatin1(QCryptographicHash::hash(book.toString(QUrl::RemoveUserInfo).toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

// The constructor is private and the object must belong to a shared_ptr from the start: the queued
// methods call shared_from_this, and that reference keeps the link alive until their block has
// run.
std::shared_ptr<CardDavLink> CardDavLink::create(Ports ports) { return std::shared_ptr<CardDavLink>(new CardDavLink(std::move(ports))); }

CardDavLink::CardDavLink(Ports ports) : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("carddav"))) {}

void CardDavLink::load(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    Settings s;
    if (const auto& d = self->ports_.defaults) {
      s.server = QUrl(d->stringValue(self->key("server")));
      s.user = d->stringValue(self->key("user"));
      s.caFile = d->stringValue(self->key("caFile"));
      s.target = QUrl(d->stringValue(self->key("target")));
    }
    // Linked is judged from the stored user and address alone. A missing password shows only when
    // a sync or a new card looks it up.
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

// The notice and the answer go in one block, the notice first, so whoever waits on `done` finds
// the link's change already told. Without an answers queue neither is called.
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
    // The port is asked only when the settings name no certificates. What it gives is stored with
    // the settings below, so later syncs check against the same file.
    if (settings.caFile.isEmpty() && self->ports_.caFile) settings.caFile = self->ports_.caFile();
    const CardDavClient client(self->ports_.engine, {settings.server, settings.user, password, settings.caFile});
    QList<CardDavBookRef> books;
    // Nothing is stored before the server took the password and named a book.
    if (Error e = client.discover(&books); !e.ok()) return self->answer(std::move(done), e, false);
    if (!self->ports_.secrets || !self->ports_.defaults)
      return self->answer(std::move(done), Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The settings cannot be kept.")), false);
    // The password goes in before the settings: if the store refuses it, the earlier settings and
    // password are still as they were.
    if (Error e = self->ports_.secrets->set(self->secretService(), settings.secretAccount(), password); !e.ok())
      return self->answer(std::move(done), Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The password could not be kept: %1").arg(e.description)), false);
    // Another server linked before: its password goes, and its books' folders with the next sync.
    const Settings before = self->settings();
    // When user, host and port are unchanged, the new password has just replaced the old one under
    // the same name, and removing it here would delete the new one. A failed removal is only
    // logged, since the new sign-in stands.
    if (self->linked() && before.secretAccount() != settings.secretAccount())
      if (Error e = self->ports_.secrets->remove(self->secretService(), before.secretAccount()); !e.ok())
        SystemLog(kLogWordError, QStringLiteral("CardDAV: the earlier server's password could not be removed: %1").arg(e.description));
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, QString>>{
             {"server", settings.server.toString(QUrl::RemoveUserInfo)}, {"user", settings.user}, {"caFile", settings.caFile},
             {"target", settings.target.toString()}})
      if (Error e = self->ports_.defaults->setValue(self->key(name), value); !e.ok())
        return self->answer(std::move(done), Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The settings could not be kept: %1").arg(e.description)), false);
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = settings;
      self->linked_ = true;
      self->serverError_.clear();
      self->books_.clear();
      // The books are listed at once with -1 cards and no sync time, so they can be shown before
      // the first sync has filled their folders.
      for (const CardDavBookRef& b : books) self->books_.append({b.url, b.name, -1, {}, {}});
    }
    // Answered before the first sync, which may take long; a failure there is logged and does not
    // turn the sign-in into an error.
    self->answer(std::move(done), Error::none(), true);
    if (Error e = self->syncLocked(settings, password); !e.ok())
      SystemLog(kLogWordError, QStringLiteral("CardDAV: the first sync with %1 failed: %2").arg(settings.server.host(), e.description));
  });
}

void CardDavLink::signOut(std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)]() mutable {
    // Taken before anything is cleared, because the user and server are needed to name the
    // password to remove.
    const Settings s = self->settings();
    // Holds the first failure only. Each later step still runs, so a secret store that refuses
    // does not leave the settings or the folders behind.
    Error failed;
    if (self->ports_.secrets && !s.user.isEmpty())
      if (Error e = self->ports_.secrets->remove(self->secretService(), s.secretAccount()); !e.ok()) failed = e;
    if (self->ports_.defaults)
      for (const char* name : {"server", "user", "caFile", "target"})
        if (Error e = self->ports_.defaults->remove(self->key(name)); !e.ok() && failed.ok()) failed = e;
    {
      std::lock_guard lock(self->mutex_);
      self->settings_ = Settings{};
      self->linked_ = false;
      self->books_.clear();
      self->serverError_.clear();
    }
    // An empty keep list removes every folder this slot owns; those of other slots stay.
    if (Error e = self->removeFolders({}); !e.ok() && failed.ok()) failed = e;
    if (self->ports_.cardsChanged) self->ports_.cardsChanged();
    self->answer(std::move(done), std::move(failed), true);
  });
}

// Removes this server's folders not named in `keep` and stops at the first that cannot be removed.
// An empty contacts path ends it early, since QDir would take an empty path as the current
// directory.
Error CardDavLink::removeFolders(const QStringList& keep) {
  const QString contacts = ports_.contactsFolder ? ports_.contactsFolder() : QString();
  if (contacts.isEmpty()) return Error::none();
  QDir dir(contacts);
  for (const QString& name : dir.entryList({kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot))
    if (ownsFolder(name) && !keep.contains(name) && !QDir(dir.filePath(name)).removeRecursively())
      return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The folder %1 could not be removed.").arg(dir.filePath(name)));
  return Error::none();
}

SecretLookup CardDavLink::password(const Settings& s) const {
  if (!ports_.secrets) return {std::nullopt, Error(CardDavClient::kDomain, CardDavClient::NotLinked, QStringLiteral("The passwords cannot be read."))};
  SecretLookup found = ports_.secrets->get(secretService(), s.secretAccount());
  // A lookup that worked but found nothing becomes an error here, so callers may dereference the
  // secret once they have seen that the error is ok.
  if (found.error.ok() && !found.found())
    found.error = Error(CardDavClient::kDomain, CardDavClient::Refused, QStringLiteral("No password is kept for %1.").arg(s.secretAccount()));
  return found;
}

// `done` can get no error together with `written` false: the contacts already held the address and
// nothing was sent.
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
  // Compared without regard to case, so "Anna@Host" matches "anna@host". A card without an address
  // counts as an empty text, which cannot match because `mail` holds an "@". If the folder cannot
  // be read, the check is skipped and the card is still made.
  if (const std::optional<ContactsBatch> batch = folder.read())
    for (const AddressPtr& a : batch->addresses)
      if (a && a->mail().value_or(QString()).compare(mail, Qt::CaseInsensitive) == 0) return Error::none();
  const Settings s = settings();
  const SecretLookup secret = password(s);
  if (!secret.error.ok()) return secret.error;
  const CardDavClient client(ports_.engine, {s.server, s.user, *secret.secret, s.caFile});
  QList<CardDavBookRef> books;
  if (Error e = client.discover(&books); !e.ok()) return e;
  // The book the user chose takes the new people; the server's first while none is chosen (or the
  // chosen one is gone).
  const CardDavBookRef* target = &books.first();
  // Both sides lose the trailing slash first, so a choice kept as "/alice/contacts" still finds
  // the book at "/alice/contacts/".
  for (const CardDavBookRef& b : books)
    if (!s.target.isEmpty() && b.url.adjusted(QUrl::StripTrailingSlash) == s.target.adjusted(QUrl::StripTrailingSlash)) target = &b;
  CardDavBook book(client, target->url, QDir(contacts).filePath(folderName(target->url)));
  const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  return book.add(uid, VCardParser::write(uid, first, last, mail), mail, written);
}

void CardDavLink::setTarget(QUrl book, std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), book = std::move(book), done = std::move(done)]() mutable {
    Error e;
    if (!self->linked()) e = Error(CardDavClient::kDomain, CardDavClient::NotLinked, QStringLiteral("No CardDAV server is linked."));
    else if (self->ports_.defaults) e = self->ports_.defaults->setValue(self->key("target"), book.toString());
    // The choice in memory follows only when the write did not fail, so the two do not drift
    // apart. Whether the server has such a book is not checked here; addLocked looks when a card
    // is made.
    if (e.ok()) {
      std::lock_guard lock(self->mutex_);
      self->settings_.target = book;
    }
    self->told();
    self->answer(std::move(done), std::move(e), false);
  });
}

void CardDavLink::syncNow(std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    Error result;
    // With no server linked, `done` gets no error, as there was nothing to sync.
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
  // Returned before `syncing_` is set, so this way out has no flag to reset.
  if (contacts.isEmpty()) return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("There is no contacts folder."));
  const CardDavClient client(ports_.engine, {s.server, s.user, password, s.caFile});
  {
    // The lock covers only the flag and is free during the requests, so readers such as books() do
    // not wait for the network. It must not be held across linked() or settings() either, which
    // take it themselves.
    std::lock_guard lock(mutex_);
    syncing_ = true;
  }
  told();
  QList<CardDavBookRef> books;
  // When the server cannot be asked, the method ends before any folder is removed, and the last
  // known book states stay too: an outage costs no cards.
  if (Error e = client.discover(&books); !e.ok()) {
    {
      std::lock_guard lock(mutex_);
      syncing_ = false;
      serverError_ = e.description;
    }
    told();
    return e;
  }
  QStringList folders;
  QList<BookState> states;
  Error first;
  bool changed = false;
  for (const CardDavBookRef& book : books) {
    const QString name = folderName(book.url);
    // Listed before the book is synced, so a book whose sync fails keeps its folder and cards.
    folders << name;
    CardDavBook sync(client, book.url, QDir(contacts).filePath(name));
    CardDavBook::Counts counts;
    const Error e = sync.sync(&counts);
    changed = changed || counts.written || counts.removed;
    // One failing book does not stop the others. The caller gets the first error, and each book's
    // own goes into its state.
    if (!e.ok() && first.ok()) first = e;
    states.append({book.url, book.name, cardsIn(QDir(contacts).filePath(name)), QDateTime::currentDateTime(), e.ok() ? QString() : e.description});
  }
  // Books the server no longer has go with their cards.
  const int before = ownedFolders();
  if (Error e = removeFolders(folders); !e.ok() && first.ok()) first = e;
  changed = changed || before != folders.size();
  {
    std::lock_guard lock(mutex_);
    syncing_ = false;
    // Cleared even when a book failed, because the server itself did answer.
    serverError_.clear();
    books_ = states;
  }
  // Called with the lock released, so the callback may ask the link for its books or settings.
  if (changed && ports_.cardsChanged) ports_.cardsChanged();
  told();
  return first;
}

// The books' states changed: told on the answers' queue.
void CardDavLink::told() {
  if (ports_.answers && ports_.booksChanged) ports_.answers->async(ports_.booksChanged);
}

}  // namespace skylark
