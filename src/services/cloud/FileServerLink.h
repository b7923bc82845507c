// The user's own file server as the program keeps it: an ftps:// or sftp:// address with its
// folder, the user, an SFTP key when one is used, and the public https address the folder is
// seen at, which each file's link is made from. The settings go in the defaults and the password
// in the secret store, both written only once the server took the password: a wrong password, a
// server not there, plain FTP, an unknown or changed host key change nothing stored. Signing in
// runs on a queue of the link's own; answers come on the queue given.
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
#include "platform/net/FileTransfer.h"
#include "services/cloud/CloudReport.h"

namespace skylark::cloud {

struct FileServerSettings {
  static constexpr const char* kSecretService = "ftp_pswd";
  QUrl server;       // ftps://host[:port]/folder or sftp://host[:port]/folder
  QString user;
  QString keyFile;   // SFTP only: the private key signed in with (the password is then its passphrase)
  QUrl links;        // the https address the folder is published at
  QString caFile;    // FTPS: certificates checked against this file (empty: the system's)

  bool complete() const { return server.isValid() && !server.host().isEmpty() && !user.isEmpty() && links.isValid(); }
  // "user@host:port" under the scheme's port when none is given.
  QString secretAccount() const;
  // The public link of a file stored under `name`: the links' address with the name percent-encoded.
  QUrl linkOf(const QString& name) const;
  // The composer's name of the service: the server's host.
  QString serviceName() const { return server.host(); }
};

class FileServerLink final : public std::enable_shared_from_this<FileServerLink> {
 public:
  static constexpr const char* kGroup = "FileServer";
  static constexpr int kHostKeyError = net::FileTransfer::UnknownHostKey;

  struct Ports {
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<DispatchQueue> answers;  // where signIn answers and the uploads report
    std::function<void()> linkChanged;       // on `answers`, after a sign-in or sign-out stored
    QString caFile;                          // FTPS certificates when the settings give none
    QString knownHosts;                      // the program's own known-hosts file for SFTP
  };
  static std::shared_ptr<FileServerLink> create(Ports ports);

  void load(std::function<void()> done = {});
  bool linked() const;
  FileServerSettings settings() const;

  // Signs in with the password (an SFTP host key the user accepted given by its fingerprint);
  // only when the server took it are the password and the settings stored. An unknown host key
  // fails with kHostKeyError and its fingerprint in the error's "hostKey".
  void signIn(FileServerSettings settings, QString password, QString acceptKey, std::function<void(Error)> done);
  void signOut(std::function<void(Error)> done);

  std::shared_ptr<CloudClient> client() const;

  // Why the links' address cannot be taken: only https, with a host.
  static QString linksRefusal(const QUrl& links);

 private:
  explicit FileServerLink(Ports ports);
  void answer(std::function<void(Error)> done, Error error);
  void stored(const FileServerSettings& s, const QString& password, std::function<void(Error)> done);

  Ports ports_;
  std::shared_ptr<DispatchQueue> queue_;
  mutable std::mutex mutex_;
  FileServerSettings settings_;
  bool linked_ = false;
};

// Shares a file through the file server: stored under its own name in the folder, its link made
// from the public address. Each upload runs on a queue of its own; reports come on `reports`.
class FileServerShare final : public CloudClient, public std::enable_shared_from_this<FileServerShare> {
 public:
  // Progress is reported at most once per this many bytes (and at the end).
  static constexpr qint64 kReportStep = 64 * 1024;
  static std::shared_ptr<FileServerShare> create(FileServerSettings settings, std::shared_ptr<SecretStore> secrets,
                                                 QString knownHosts, std::shared_ptr<DispatchQueue> reports);
  QString serviceName() const override { return settings_.serviceName(); }
  std::shared_ptr<CloudUpload> upload(const QString& path, Report report) override;

 private:
  FileServerShare(FileServerSettings s, std::shared_ptr<SecretStore> secrets, QString knownHosts, std::shared_ptr<DispatchQueue> reports)
      : settings_(std::move(s)), secrets_(std::move(secrets)), knownHosts_(std::move(knownHosts)), reports_(std::move(reports)) {}
  FileServerSettings settings_;
  std::shared_ptr<SecretStore> secrets_;
  QString knownHosts_;
  std::shared_ptr<DispatchQueue> reports_;
};

}  // namespace skylark::cloud
