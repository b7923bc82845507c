// Shares a file through the user's own WebDAV or Nextcloud server: the folder made when missing,
// the file put under a name not taken there yet (an existing file is never replaced), then on
// Nextcloud a public share link that expires. Everything runs off the main thread; the reports
// come on the queue given, progress first, then one end.
#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SecretStore.h"
#include "platform/net/HttpEngine.h"
#include "services/cloud/CloudReport.h"
#include "services/cloud/WebDavSettings.h"

#include <memory>

namespace skylark::cloud {

class WebDavShare final : public CloudClient, public std::enable_shared_from_this<WebDavShare> {
 public:
  // A file already there under the name gets "_1", "_2"… before its extension, this many times.
  static constexpr int kMostNameTries = 20;
  // The largest answer read from the server (listings, share answers).
  static constexpr qint64 kMostAnswer = 256 * 1024;

  static std::shared_ptr<WebDavShare> create(WebDavSettings settings, std::shared_ptr<SecretStore> secrets,
                                             std::shared_ptr<http::HttpEngine> engine,
                                             std::shared_ptr<DispatchQueue> reports);
  QString serviceName() const override;
  std::shared_ptr<CloudUpload> upload(const QString& path, Report report) override;
  // The public link of a file the folder holds already under `name`, nothing uploaded; reported
  // as an upload's end. A plain WebDAV server fails it: it has no share API.
  std::shared_ptr<CloudUpload> shareStored(const QString& name, Report report);
  const WebDavSettings& settings() const { return settings_; }

  // The name the n-th try takes: the name itself, then "stem_n.ext".
  static QString triedName(const QString& name, int n);

 private:
  WebDavShare(WebDavSettings settings, std::shared_ptr<SecretStore> secrets, std::shared_ptr<http::HttpEngine> engine,
              std::shared_ptr<DispatchQueue> reports)
      : settings_(std::move(settings)), secrets_(std::move(secrets)), engine_(std::move(engine)), reports_(std::move(reports)) {}
  friend class WebDavJob;

  WebDavSettings settings_;
  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<http::HttpEngine> engine_;
  std::shared_ptr<DispatchQueue> reports_;
};

}  // namespace skylark::cloud
