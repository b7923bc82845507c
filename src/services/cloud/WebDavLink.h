// The user's WebDAV or Nextcloud server as the program keeps it: its settings in the defaults and
// its password in the secret store, both written only once the server took that password (a
// wrong password, a server that cannot be reached or a plain http address changes nothing).
// Signing in and storing run on a queue of the link's own; answers come on the queue given.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpEngine.h"
#include "services/cloud/CloudReport.h"
#include "services/cloud/WebDavSettings.h"

namespace skylark::cloud {

class WebDavLink final : public std::enable_shared_from_this<WebDavLink> {
 public:
  // The defaults' keys, below one group.
  static constexpr const char* kGroup = "WebDAV";

  struct Ports {
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<http::HttpEngine> engine;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<DispatchQueue> answers;  // where signIn answers and the uploads report
    std::function<void()> linkChanged;       // on `answers`, after a sign-in or sign-out stored
    // The certificates a sign-in without a file of its own is checked against (empty: the system's).
    QString caFile;
  };
  static std::shared_ptr<WebDavLink> create(Ports ports);

  // Reads the stored settings (on the link's queue); `done` on the answers' queue.
  void load(std::function<void()> done = {});
  bool linked() const;
  WebDavSettings settings() const;

  // Asks the server with the password; only when it took it are the password and the settings
  // stored. `done` gets no error then, else why (never the password).
  void signIn(WebDavSettings settings, QString password, std::function<void(Error)> done);
  // Forgets the settings and the password.
  void signOut(std::function<void(Error)> done);

  // The service files are shared through, over the settings stored; none when not linked.
  std::shared_ptr<CloudClient> client() const;

  // Why an address cannot be a server's: only https, with a host.
  static QString addressRefusal(const QUrl& server);

 private:
  explicit WebDavLink(Ports ports);
  void answer(std::function<void(Error)> done, Error error);
  void stored(const WebDavSettings& settings, const QString& password, std::function<void(Error)> done);

  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  WebDavSettings settings_;
  bool linked_ = false;
};

}  // namespace skylark::cloud
