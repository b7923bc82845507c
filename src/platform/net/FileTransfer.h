// Files put on the user's own file server, over FTP with TLS required (explicit, AUTH TLS before
// any user name) or over SFTP with the host key checked against a known-hosts file of the
// program's own. One libcurl handle per call; every call blocks, so it runs on a worker of the
// caller's and never on the main thread. Plain FTP is never spoken.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "platform/foundation/Error.h"

namespace skylark::net {

struct FileServerAddress {
  // ftps://host[:port]/folder or sftp://host[:port]/folder; the folder is below the login's home.
  QUrl server;
  QString user;
  QString password;   // FTPS: the password; SFTP: the key's passphrase with a key, else the password
  QString keyFile;    // SFTP: a private key to sign in with (none: the password)
  QString caFile;     // FTPS: the certificates the server's is checked against (empty: the system's)
  QString knownHosts; // SFTP: the program's known-hosts file
  QString acceptKey;  // SFTP: an unknown host key's fingerprint the user accepted ("SHA256:…")
};

struct FileTransferResult {
  Error error;
  QString unknownHostKey;  // SFTP: the fingerprint of a host key the known hosts do not hold yet
  bool hostKeyChanged = false;
};

class FileTransfer {
 public:
  static inline const QString kDomain = QStringLiteral("FileTransfer");
  enum Code { Refused = 1, Unreachable, LoginDenied, NoTls, Untrusted, UnknownHostKey, ChangedHostKey, Failed, Cancelled };
  static constexpr qint64 kMostListing = 256 * 1024;
  static constexpr qint64 kMostFolderListing = 4 * 1024 * 1024;
  static constexpr long kConnectSeconds = 20;
  static constexpr long kStallSeconds = 60;
  static constexpr long kUploadBuffer = 512 * 1024;

  // Why an address cannot be a file server's: only ftps:// and sftp://, with a host.
  static QString addressRefusal(const QUrl& server);
  // Signs in and lists the folder's parent (the login's home): no error when the server took the user.
  static FileTransferResult checkLogin(const FileServerAddress& address);
  // Stores the file in the folder (made when missing) under the name `nameFor` picks from the
  // names the folder holds (none when it is not there yet; the listing bounded to
  // kMostFolderListing), listed on the connection the upload then takes; `stored` gets the name.
  // `progress` (sent, total) is called as it goes and stops the transfer by answering false.
  static FileTransferResult upload(const FileServerAddress& address, const QString& localPath,
                                   const std::function<QString(const QStringList& held)>& nameFor,
                                   const std::function<bool(qint64, qint64)>& progress, QString* stored);
  // The URL libcurl is given for a file in the folder, or the folder itself with an empty name.
  static QUrl transferUrl(const QUrl& server, const QString& name);
};

}  // namespace skylark::net
