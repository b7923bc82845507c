// One of the user's CardDAV servers as the program keeps it: its address and user in the defaults
// (group "CardDAV" for the first, "CardDAV<n>" for the n-th), the password in the secret store
// under "carddav_pswd_<n>" (written only once the server took it and
// named an address book: a wrong password, a server that cannot be reached or a plain http
// address changes nothing stored), and the sync of each of its books into a "carddav-…"
// subfolder of the contacts folder. Signing in, storing and syncing run on a queue of the link's
// own, never on the main thread; answers come on the queue given.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

#include "contacts/sources/CardDavClient.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/SecretStore.h"

namespace skylark {

class UserDefaults;

namespace http {
class HttpEngine;
}

class CardDavLink final : public std::enable_shared_from_this<CardDavLink> {
 public:
  static constexpr const char* kGroup = "CardDAV";
  static constexpr const char* kSecretService = "carddav_pswd_1";
  static inline const QString kFolderPrefix = QStringLiteral("carddav-");

  struct Ports {
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<http::HttpEngine> engine;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<DispatchQueue> answers;  // where signIn and signOut answer
    std::function<void()> linkChanged;       // on `answers`, after a sign-in or sign-out stored
    std::function<QString()> contactsFolder;  // the vCard folder the books' subfolders go in
    // After a sync that changed cards on disk (on the link's queue): the address store reads them.
    std::function<void()> cardsChanged;
    // The certificates a sign-in is checked against, asked at each (none or empty: the system's).
    std::function<QString()> caFile;
    // On `answers`, whenever a sync began or ended (the books' states changed).
    std::function<void()> booksChanged;
    int slot = 1;  // which of the user's servers: its group in the defaults, its password's item
  };
  static std::shared_ptr<CardDavLink> create(Ports ports);

  struct Settings {
    QUrl server;
    QString user;
    QString caFile;
    QUrl target;  // the book new cards go to (empty: the server's first)
    QString secretAccount() const;  // "user@host[:port]"
  };

  // What the last sync found of one book (main thread reads it while the queue writes it).
  struct BookState {
    QUrl url;
    QString name;
    int cards = -1;  // cards kept in its folder (-1: not synced yet)
    QDateTime synced;
    QString error;  // why its last sync failed ("" it did not)
  };

  // Reads the stored settings on the link's queue; `done` on the answers' queue.
  void load(std::function<void()> done = {});
  bool linked() const;
  Settings settings() const;
  int slot() const { return ports_.slot; }
  QString group() const;          // "CardDAV", "CardDAV2", …
  QString secretService() const;  // "carddav_pswd_<slot>"
  // The books as the last sync (or sign-in) found them, and why the server could not be asked
  // then ("" it could; also "" before the first sync).
  QList<BookState> books() const;
  QString serverError() const;
  // Whether a sync is running now.
  bool syncing() const;

  // Asks the server with the password (discovering its books); only when that worked are the
  // password and the settings stored, and a first sync follows. `done` gets no error then, else
  // why (never the password).
  void signIn(Settings settings, QString password, std::function<void(Error)> done);
  // Forgets the settings, the password and the books' folders.
  void signOut(std::function<void(Error)> done);

  // "Add to Contacts" with the server linked: a card for the person made on the server's first
  // book (never over a card there) and kept in that book's folder, unless a card of the contacts
  // folder already holds the address. `done` on the answers' queue: whether a card was written,
  // or why not.
  void addContact(QString first, QString last, QString mail, std::function<void(Error, bool written)> done);
  // The book new cards go to (one of the server's; empty: its first), kept in the defaults.
  void setTarget(QUrl book, std::function<void(Error)> done = {});

  // Syncs every book of the linked server (nothing when not linked); `done` on the link's queue.
  void syncNow(std::function<void(Error)> done = {});
  // Runs `block` on the link's queue after everything asked before it (tests wait on it).
  void afterQueued(std::function<void()> block);

  // The subfolder a book's cards are kept in: "carddav-<hash of its address>" for the first server,
  // "carddav-<n>-<hash>" for the n-th.
  static QString folderNameOf(const QUrl& book);
  QString folderName(const QUrl& book) const;
  // Whether a subfolder of the contacts folder holds one of this server's books.
  bool ownsFolder(const QString& name) const;

 private:
  explicit CardDavLink(Ports ports);
  void answer(std::function<void(Error)> done, Error error, bool changed);
  Error syncLocked(const Settings& settings, const QString& password);
  Error removeFolders(const QStringList& keep);
  Error addLocked(const QString& first, const QString& last, const QString& mail, bool* written);
  SecretLookup password(const Settings& s) const;
  QString key(const char* name) const;
  void told();
  int ownedFolders() const;

  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  Settings settings_;
  bool linked_ = false;
  bool syncing_ = false;
  QList<BookState> books_;
  QString serverError_;
};

}  // namespace skylark
