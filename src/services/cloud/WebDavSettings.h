// Where files shared as links go: the user's own WebDAV server, or a Nextcloud server, whose
// share API then gives a public link that expires. The password is kept in the secret store
// only, under the service name and the user at the server.
#pragma once

#include <QString>
#include <QUrl>

namespace skylark::cloud {

struct WebDavSettings {
  static constexpr const char* kSecretService = "webdav_pswd";
  static constexpr int kDefaultExpiryDays = 7;

  // Nextcloud: the server's address (its WebDAV tree is remote.php/dav/files/USER below it);
  // plain WebDAV: the tree's root itself.
  QUrl server;
  bool nextcloud = false;
  QString folder = QStringLiteral("Mail Attachments");
  QString user;
  int expiryDays = kDefaultExpiryDays;
  QString caFile;  // certificates checked against this file (empty: the system's)

  bool complete() const { return server.isValid() && !server.host().isEmpty() && !user.isEmpty(); }
  // The secret store's account of the password: "user@host[:port]".
  QString secretAccount() const;
  // The folder's URL, ending in "/", and a file's in it (the name as one path segment).
  QUrl folderUrl() const;
  QUrl fileUrl(const QString& name) const;
  // The file's path as the share API names it: "/folder/name".
  QString sharePath(const QString& name) const;
  QUrl shareApiUrl() const;
};

}  // namespace skylark::cloud
