// The user's CloudApp account as the program keeps it: the user name in the defaults and the
// password in the secret store, both written only once the API's account resource took them
// (a wrong password, a server not there or an answer of another status change nothing stored).
// Every request goes over https to the API's address only: the two-step upload asks the API for
// a new item, then posts the item's fields and the file to the address it names, with the
// credentials only when that address is the API's own origin.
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

class CloudAppLink final : public std::enable_shared_from_this<CloudAppLink> {
 public:
  static constexpr const char* kGroup = "CloudApp";
  static constexpr const char* kSecretService = "cloudapp_pswd";
  static constexpr int kStatusError = 20003;
  static constexpr qint64 kMostAnswer = 256 * 1024;
  static inline const QString kDefaultApi = QStringLiteral("https://my.cl.ly/");

  struct Ports {
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<http::HttpEngine> engine;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<DispatchQueue> answers;
    std::function<void()> linkChanged;
    TrustedCas caFile;  // the API's certificate is checked against this file (empty: the system's)
    QString tmpFolder;  // where the upload's form body is built
  };
  static std::shared_ptr<CloudAppLink> create(Ports ports);

  void load(std::function<void()> done = {});
  bool linked() const;
  QString user() const;
  // The API's address: "CloudApp/api" in the defaults, else kDefaultApi; never plain http.
  QUrl api() const;
  static QString apiRefusal(const QUrl& api);

  void signIn(QString user, QString password, std::function<void(Error)> done);
  void signOut(std::function<void(Error)> done);
  std::shared_ptr<CloudClient> client() const;
  const Ports& ports() const { return ports_; }

 private:
  explicit CloudAppLink(Ports ports);
  void answer(std::function<void(Error)> done, Error error);
  void stored(const QString& user, const QString& password, std::function<void(Error)> done);

  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  QString user_;
  QUrl api_;
  bool linked_ = false;
};

}  // namespace skylark::cloud
