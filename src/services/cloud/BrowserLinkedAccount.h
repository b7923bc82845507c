// A web service account the user links through a sign-in in the browser, as the program keeps
// it: the access and refresh tokens in the secret store, the account's name and when the access
// token ends in the defaults. A token about to end, or one the service calls expired, is renewed
// with the refresh token (one renewal at a time, every caller waiting for it), so short-lived or
// single-use refresh tokens never mean linking again. It keeps the register of its uploads: a
// file is uploaded once at a time, an upload is cancelled by its file's path, and unlinking stops
// every upload under way with a report each, so none waits for ever. Only https addresses are
// spoken to: the token would cross the network readable otherwise. Each service says how the
// account is named and how files go up (DropboxLink, GoogleDriveLink, BoxLink).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpEngine.h"
#include "services/cloud/CloudReport.h"
#include "services/cloud/TrustedCas.h"

namespace skylark::cloud {

class HttpUploadJob;

// What a sign-in or a renewal gave: the refresh token only when the service sent one.
struct BrowserTokens {
  QString access, refresh;
  qint64 expiresIn = 0;  // seconds; 0: not said
};

class BrowserLinkedAccount : public std::enable_shared_from_this<BrowserLinkedAccount> {
 public:
  static constexpr qint64 kMostAnswer = 256 * 1024;
  // An access token this close to its end is renewed before it is sent.
  static constexpr qint64 kRenewAheadMs = 60 * 1000;

  struct Ports {
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<http::HttpEngine> engine;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<DispatchQueue> answers;
    std::function<void()> linkChanged;
    TrustedCas caFile;  // the service's certificate is checked against this file (empty: the system's)
    // Trades the refresh token for a new access token at the sign-in's token address, answering
    // on any queue; none: tokens are not renewed.
    std::function<void(const QString& refreshToken, std::function<void(Error, BrowserTokens)> done)> refresh;
    QString tmpFolder;  // where upload bodies are put together (empty: the system's)
  };
  // What tells the services apart: the name the user reads (and the errors' domain), the
  // defaults' group, the secret store's service, and the two addresses the defaults may replace
  // ("<group>/api", "<group>/content").
  struct Service {
    QString name, group, secretService;
    QString defaultApi, defaultContent;
  };
  virtual ~BrowserLinkedAccount() = default;

  void load(std::function<void()> done = {});
  bool linked() const;
  QString account() const;
  QUrl api() const;
  QUrl content() const;
  const Service& service() const { return service_; }

  // Keeps the tokens of a finished browser sign-in once the service named the account with them;
  // nothing is kept when it does not take the token.
  void link(BrowserTokens tokens, std::function<void(Error)> done);
  // The access token to send (on the account's queue): the kept one while it is good for another
  // minute, else a renewed one; `refused` is a token the service called expired, renewed whatever
  // its time. Every caller waiting for the one renewal gets its answer.
  void accessToken(const QString& refused, std::function<void(Error, QString)> done) const;
  // Renewals asked of the token address since the program started.
  int renewals() const;
  // Stops every upload under way, each reporting that the service was unlinked, then forgets the tokens.
  void signOut(std::function<void(Error)> done);
  // Uploads through the account while it is linked.
  virtual std::shared_ptr<CloudClient> client() const = 0;
  // Cancels the upload of the file at `localPath` under way, which reports nothing more; false
  // when none is.
  bool cancelUpload(const QString& localPath) const;
  // Files being uploaded now (their absolute paths).
  QStringList uploading() const;

  // The uploads' register, kept by the uploads themselves: a file's path is taken while its
  // upload runs (false: taken already) and freed by that upload when it ends.
  static QString uploadKey(const QString& localPath);
  bool claim(const QString& key, const std::shared_ptr<HttpUploadJob>& job) const;
  void release(const QString& key, const HttpUploadJob* job) const;
  const Ports& ports() const { return ports_; }

  // A POST (or `method`) to `url` carrying the token, its answer bounded.
  http::HttpRequestSpec request(const QUrl& url, const QString& token, const QByteArray& method = "POST") const;

 protected:
  BrowserLinkedAccount(Service service, Ports ports);
  // The request naming the account a token belongs to, and the name in its answer (empty: none).
  virtual http::HttpRequestSpec accountRequest(const QString& token) const = 0;
  virtual QString accountName(const QByteArray& body) const = 0;
  // The service's own words for a refusal, cut short.
  virtual QString summary(const QByteArray& body) const;
  QString tr(const char* text) const;

 private:
  void answer(std::function<void(Error)> done, Error error);
  QString key(const char* name) const;
  Error keep(const BrowserTokens& tokens) const;
  void renewed(Error error, const BrowserTokens& tokens) const;

  const Service service_;
  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  // The renewal in flight and who waits for it (the account's queue).
  mutable bool renewing_ = false;
  mutable int renewals_ = 0;
  mutable QList<std::function<void(Error, QString)>> waiting_;
  // The uploads under way by their file's path.
  mutable std::mutex uploadsMutex_;
  mutable QHash<QString, std::weak_ptr<HttpUploadJob>> uploads_;
  QString account_;
  QUrl api_, content_;
  bool linked_ = false;
};

}  // namespace skylark::cloud
