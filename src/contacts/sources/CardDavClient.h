// The user's CardDAV server as the contacts sync asks it: the address books found from the bare
// server address (the well-known address, the user's principal, its address-book home, then the
// home's books) and the requests a sync makes (PROPFIND, REPORT). https only; redirects are
// followed only within the server's own origin, so the password never goes elsewhere. Every
// request is bounded in answer size and time; the calls block, so they run on a worker only.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>

#include "contacts/sources/DavMultistatus.h"
#include "platform/foundation/Error.h"

namespace skylark {

namespace http {
class HttpEngine;
}

struct CardDavAccount {
  QUrl server;  // the address the user typed: https, a host and any path
  QString user;
  QString password;  // as typed: never trimmed, never logged
  QString caFile;    // the certificates the server's are checked against (empty: the system's)
};

struct CardDavBookRef {
  QUrl url;  // the book's collection, its path ending in "/"
  QString name;
};

class CardDavClient {
 public:
  static constexpr int kMaxRedirects = 5;
  static constexpr int kMaxBooks = 50;
  static constexpr std::chrono::seconds kRequestDeadline{90};
  enum Code { NotHttps = 1, Refused, Unreachable, NotCardDav, Redirected, BadAnswer, NoBooks, Conflict, NotLinked };
  static inline const QString kDomain = QStringLiteral("CardDAV");

  CardDavClient(std::shared_ptr<http::HttpEngine> engine, CardDavAccount account);

  // Why an address cannot be a CardDAV server's (empty: it can).
  static QString addressRefusal(const QUrl& server);

  struct Answer {
    Error error;
    int status = 0;
    QByteArray body;
    QUrl url;  // where the answer came from, after the redirects followed
    QByteArray etag;  // the ETag header, when the server sent one
  };
  // One request with the account's credentials; `depth` < 0 sends no Depth header.
  Answer ask(const QUrl& url, const QByteArray& method, int depth, const QByteArray& body, qint64 cap = DavMultistatus::kMaxBytes) const;
  // A new card at `url` (PUT with If-None-Match: *): the server never overwrites a card there.
  Answer create(const QUrl& url, const QByteArray& card) const;
  // As ask, and the answer read as a multistatus; an answer other than 207 is an error naming it.
  DavMultistatus askMultistatus(const QUrl& url, const QByteArray& method, int depth, const QByteArray& body, int* status = nullptr) const;

  // The address books from the bare address; an error when the server refused the password,
  // could not be reached, or holds no address book for the user.
  Error discover(QList<CardDavBookRef>* books) const;

  const CardDavAccount& account() const { return account_; }
  // The server's address for a path it named ("/alice/contacts/" on the account's origin).
  QUrl urlOf(const QString& decodedPath) const;

 private:
  Error failure(const Answer& a, const QUrl& url) const;
  Answer send(const QUrl& url, const QByteArray& method, const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers, qint64 cap) const;

  std::shared_ptr<http::HttpEngine> engine_;
  CardDavAccount account_;
  mutable std::atomic<unsigned> auth_;  // the HTTP client's Basic until a server asks for Digest alone
};

}  // namespace skylark
