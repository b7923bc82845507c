/*
 * Builds one PEM file in the given folder from the first readable system bundle followed by the
 * extra CA file, and returns its path or an error. A call first compares file stamps with those of
 * the last success, then content hashes, and writes only when both differ. The remembered stamp
 * and path are process-wide, so one mutex is held for the whole call, file reads included.
 */
#include "platform/net/TlsBundle.h"

#include "platform/net/HttpErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>

namespace skylark::http {

namespace {

constexpr qint64 kMaxBundleBytes = 16ll * 1024 * 1024;

QByteArray readBounded(const QString& path, bool* ok) {
  QFile f(path);
  *ok = f.open(QIODevice::ReadOnly) && f.size() <= kMaxBundleBytes;
  return *ok ? f.readAll() : QByteArray();
}

// What the files a bundle is made of look like on disk (size and change time, or absent), so an
// unchanged set is known without reading and hashing them again.
QString stamp(const QStringList& paths) {
  QString out;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    out += path + QLatin1Char('|');
    // A missing file leaves just its path and a bar, so a file that appears or vanishes changes
    // the text as surely as a new size or time does.
    if (info.exists()) out += QString::number(info.size()) + QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch());
    out += QLatin1Char('\n');
  }
  return out;
}

}  // namespace

TlsBundleResult combinedCaFile(const QString& folder, const QString& extraCaFile) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  static const QStringList systemBundles = {QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
                                            QStringLiteral("/etc/pki/tls/certs/ca-bundle.crt")};
  // The last bundle written, with the stamp of its sources and of itself: every connection asks,
  // and the files rarely change.
  static QString lastStamp, lastPath;
  const QString written = QDir(folder).filePath(QStringLiteral("http-trust.pem"));
  QStringList sources = systemBundles;
  sources << extraCaFile << written;
  const QString now = stamp(sources);
  if (!lastPath.isEmpty() && now == lastStamp) return {lastPath, Error::none()};
  // The stamp is taken again here because `now` describes the output as it was before the write;
  // keeping `now` would make the next call miss.
  const auto remember = [&](const TlsBundleResult& result) {
    if (!result.error && !result.path.isEmpty()) lastStamp = stamp(sources), lastPath = result.path;
    return result;
  };
  QByteArray pem;
  for (const QString& candidate : systemBundles) {
    bool ok = false;
    pem = readBounded(candidate, &ok);
    if (ok) break;
  }
  if (!extraCaFile.isEmpty()) {
    bool ok = false;
    const QByteArray extra = readBounded(extraCaFile, &ok);
    if (!ok) return {{}, makeError(kFileError, QStringLiteral("cannot read %1").arg(extraCaFile))};
    // The newline keeps the extra file's first line off the last line of a system bundle that ends
    // without one.
    pem += "\n" + extra;
  }
  const QString path = QDir(folder).filePath(QStringLiteral("http-trust.pem"));
  bool have = false;
  const QByteArray current = readBounded(path, &have);
  if (have && QCryptographicHash::hash(current, QCryptographicHash::Sha256) ==
                  QCryptographicHash::hash(pem, QCryptographicHash::Sha256))
    return remember({path, Error::none()});
  if (!QDir().mkpath(folder)) return {{}, makeError(kFileError, QStringLiteral("cannot make %1").arg(folder))};
  // QSaveFile fills a temporary file and renames it on commit, so a reader of the path meets the
  // old bundle or the new one, not half of one.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(pem) != pem.size() || !out.commit())
    return {{}, makeError(kFileError, QStringLiteral("cannot write %1").arg(path))};
  return remember({path, Error::none()});
}

}  // namespace skylark::http
