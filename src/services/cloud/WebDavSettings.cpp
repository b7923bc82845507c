// The addresses a WebDAV or Nextcloud server is reached at.
#include "services/cloud/WebDavSettings.h"

namespace skylark::cloud {

namespace {

// The server's address with one trailing "/", so paths below it are appended, never replaced.
QString base(const QUrl& server) {
  QString s = server.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded);
  if (!s.endsWith(QLatin1Char('/'))) s += QLatin1Char('/');
  return s;
}

QString segment(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace

QString WebDavSettings::secretAccount() const {
  const QString host = server.port() > 0 ? QStringLiteral("%1:%2").arg(server.host()).arg(server.port()) : server.host();
  return user + QLatin1Char('@') + host;
}

QUrl WebDavSettings::folderUrl() const {
  QString s = base(server);
  if (nextcloud) s += QStringLiteral("remote.php/dav/files/") + segment(user) + QLatin1Char('/');
  for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) s += segment(part) + QLatin1Char('/');
  return QUrl::fromEncoded(s.toLatin1(), QUrl::StrictMode);
}

QUrl WebDavSettings::fileUrl(const QString& name) const {
  return QUrl::fromEncoded((folderUrl().toString(QUrl::FullyEncoded) + segment(name)).toLatin1(), QUrl::StrictMode);
}

QString WebDavSettings::sharePath(const QString& name) const {
  QString path;
  for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) path += QLatin1Char('/') + part;
  return path + QLatin1Char('/') + name;
}

QUrl WebDavSettings::shareApiUrl() const {
  return QUrl(base(server) + QStringLiteral("ocs/v2.php/apps/files_sharing/api/v1/shares?format=json"));
}

}  // namespace skylark::cloud
