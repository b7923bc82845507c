// The user's Droplr account as the program keeps it: the e-mail address in the defaults and the
// SHA-1 digest of the password (what the service signs with; the password itself is never kept)
// in the secret store, both written only once the service read the account with them. The
// application's keys and the API's https address come from the defaults (none is built in): with
// any missing the service is not offered. Requests are signed as the API asks, one HMAC-SHA1 per
// request over its method, path, content type and date.
#pragma once

#include <QByteArray>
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

class DroplrLink final : public std::enable_shared_from_this<DroplrLink> {
 public:
  static constexpr const char* kGroup = "Droplr";
  static constexpr const char* kSecretService = "droplr_pswd";
  static constexpr qint64 kMostAnswer = 256 * 1024;

  struct Keys {
    QString publicKey, privateKey;
    QUrl endpoint;
    bool usable() const;
  };
  struct Ports {
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<http::HttpEngine> engine;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<DispatchQueue> answers;
    std::function<void()> linkChanged;
    TrustedCas caFile;
  };
  static std::shared_ptr<DroplrLink> create(Ports ports);

  void load(std::function<void()> done = {});
  bool offered() const;  // the keys and an https endpoint are set
  bool linked() const;
  QString user() const;
  Keys keys() const;

  void signIn(QString email, QString password, std::function<void(Error)> done);
  void signOut(std::function<void(Error)> done);
  std::shared_ptr<CloudClient> client() const;
  const Ports& ports() const { return ports_; }

  // SHA-1 of the password's UTF-8 bytes, 40 lowercase hexadecimal digits.
  static QString passwordDigest(const QString& password);
  // The request's "Authorization": "droplr " base64(public key ":" e-mail) ":" base64(HMAC-SHA1
  // keyed with private key ":" digest, over "METHOD PATH HTTP/1.1\nCONTENT-TYPE\nDATE").
  static QByteArray authorization(const Keys& keys, const QString& email, const QString& digest, const QByteArray& method,
                                  const QByteArray& path, const QByteArray& contentType, const QByteArray& date);

 private:
  explicit DroplrLink(Ports ports);
  void answer(std::function<void(Error)> done, Error error);

  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  Keys keys_;
  QString user_;
  bool linked_ = false;
};

}  // namespace skylark::cloud
