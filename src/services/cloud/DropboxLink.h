// The user's Dropbox account as the program keeps it: the access and refresh tokens the browser
// sign-in gave, in the secret store, and the account's name and when the access token ends in the
// defaults. A token about to end, or one the service calls expired, is renewed with the refresh
// token (one renewal at a time), so short-lived tokens never mean linking again. Uploads go to the content
// address's /2/files/upload into the app's folder, with a new name when one is taken; the link
// is the file's shared link, an existing one taken as it is. A file is uploaded once at a time: a
// second upload of it while the first runs is refused, with a report saying so. An upload is
// cancelled by its file's path, and unlinking stops every upload under way with a report each, so
// none waits for ever. Only https addresses are spoken to: the token would cross the network
// readable otherwise.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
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
struct DropboxTokens {
  QString access, refresh;
  qint64 expiresIn = 0;  // seconds; 0: not said
};

class DropboxLink final : public std::enable_shared_from_this<DropboxLink> {
 public:
  static constexpr const char* kGroup = "Dropbox";
  static constexpr const char* kSecretService = "dropbox_token";
  static constexpr qint64 kMostAnswer = 256 * 1024;
  // A single upload request carries at most this much; larger files are refused.
  static constexpr qint64 kLargestUpload = 150LL * 1024 * 1024;
  // An access token this close to its end is renewed before it is sent.
  static constexpr qint64 kRenewAheadMs = 60 * 1000;
  static inline const QString kDefaultApi = QStringLiteral("https://api.dropboxapi.com/");
  static inline const QString kDefaultContent = QStringLiteral("https://content.dropboxapi.com/");

  struct Ports {
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<http::HttpEngine> engine;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<DispatchQueue> answers;
    std::function<void()> linkChanged;
    TrustedCas caFile;  // the service's certificate is checked against this file (empty: the system's)
    // Trades the refresh token for a new access token at the sign-in's token address, answering
    // on any queue; none: tokens are not renewed.
    std::function<void(const QString& refreshToken, std::function<void(Error, DropboxTokens)> done)> refresh;
  };
  static std::shared_ptr<DropboxLink> create(Ports ports);

  void load(std::function<void()> done = {});
  bool linked() const;
  QString account() const;
  // "Dropbox/api" and "Dropbox/content" in the defaults, else Dropbox's own.
  QUrl api() const;
  QUrl content() const;

  // Keeps the token of a finished browser sign-in, then asks the account's name with it; nothing
  // is kept when the service does not take the token.
  void link(QString accessToken, std::function<void(Error)> done) { link(DropboxTokens{std::move(accessToken), {}, 0}, std::move(done)); }
  void link(DropboxTokens tokens, std::function<void(Error)> done);
  // The access token to send (on the link's queue): the kept one while it is good for another
  // minute, else a renewed one; `refused` is a token the service called expired, renewed whatever
  // its time. Every caller waiting for the one renewal gets its answer.
  void accessToken(const QString& refused, std::function<void(Error, QString)> done) const;
  // Renewals asked of the token address since the program started.
  int renewals() const;
  // Stops every upload under way, each reporting that Dropbox was unlinked, then forgets the tokens.
  void signOut(std::function<void(Error)> done);
  std::shared_ptr<CloudClient> client() const;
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

  // The Dropbox-API-Arg header of an upload: JSON with every character past ASCII escaped, as
  // an HTTP header carries ASCII only.
  static QByteArray uploadArgument(const QString& dropboxPath);

 private:
  explicit DropboxLink(Ports ports);
  void answer(std::function<void(Error)> done, Error error);

  Error keep(const DropboxTokens& tokens) const;
  void renewed(Error error, const DropboxTokens& tokens) const;

  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  // The renewal in flight and who waits for it (the link's queue).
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
