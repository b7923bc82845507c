// The user's Dropbox account as the program keeps it: the access token the browser sign-in gave,
// in the secret store, and the account's name in the defaults. Uploads go to the content
// address's /2/files/upload into the app's folder, with a new name when one is taken; the link
// is the file's shared link, an existing one taken as it is. Only https addresses are spoken to:
// the token would cross the network readable otherwise.
#pragma once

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

class DropboxLink final : public std::enable_shared_from_this<DropboxLink> {
 public:
  static constexpr const char* kGroup = "Dropbox";
  static constexpr const char* kSecretService = "dropbox_token";
  static constexpr qint64 kMostAnswer = 256 * 1024;
  // A single upload request carries at most this much; larger files are refused.
  static constexpr qint64 kLargestUpload = 150LL * 1024 * 1024;
  static inline const QString kDefaultApi = QStringLiteral("https://api.dropboxapi.com/");
  static inline const QString kDefaultContent = QStringLiteral("https://content.dropboxapi.com/");

  struct Ports {
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<http::HttpEngine> engine;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<DispatchQueue> answers;
    std::function<void()> linkChanged;
    TrustedCas caFile;  // the service's certificate is checked against this file (empty: the system's)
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
  void link(QString accessToken, std::function<void(Error)> done);
  void signOut(std::function<void(Error)> done);
  std::shared_ptr<CloudClient> client() const;
  const Ports& ports() const { return ports_; }

  // The Dropbox-API-Arg header of an upload: JSON with every character past ASCII escaped, as
  // an HTTP header carries ASCII only.
  static QByteArray uploadArgument(const QString& dropboxPath);

 private:
  explicit DropboxLink(Ports ports);
  void answer(std::function<void(Error)> done, Error error);

  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  QString account_;
  QUrl api_, content_;
  bool linked_ = false;
};

}  // namespace skylark::cloud
