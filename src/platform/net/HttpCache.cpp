/*
 * Keeps HTTP answers on disk and serves them again when the policy allows. An entry is two files
 * named by a hash of the URL: the body, and a property list of headers that records which body
 * file it belongs to. store writes the pair, entryOf accepts it only if the two still match, and
 * canUse and isCurrent decide from policy and expiry whether it may be used. cachedGet joins these
 * with the engine: the store first, then a request, made conditional where it can be, then the
 * store again on a 304 or a failure.
 */
#include "platform/net/HttpCache.h"

#include "platform/foundation/PropertyList.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/HttpHeaderValues.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <sys/stat.h>

namespace skylark::http {

namespace {

const QString kExpires = QStringLiteral("X-ASIHTTPRequest-Expires");
const QString kStatus = QStringLiteral("X-ASIHTTPRequest-Response-Status-Code");
// The body file the headers were written with (device, inode, size, change time): a body from
// another write is no entry. Bodies are only ever replaced by a rename, so a file with the same
// identity holds the same bytes, and the check costs one stat, not a pass over the body.
const QString kBodyIdentity = QStringLiteral("X-Skylark-Body-Identity");

// A body of 1200 bytes might give 2049:77:1200:1700000000.5. The nanoseconds are not padded, which
// does no harm because the text is compared whole and not parsed.
QString identityOf(const struct stat& st) {
  return QStringLiteral("%1:%2:%3:%4.%5")
      .arg(qulonglong(st.st_dev))
      .arg(qulonglong(st.st_ino))
      .arg(qlonglong(st.st_size))
      .arg(qlonglong(st.st_mtim.tv_sec))
      .arg(qlonglong(st.st_mtim.tv_nsec));
}

QString identityOfFile(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? identityOf(st) : QString();
}

Error cacheError(const QString& text) { return Error(kHttpErrorDomain, kFileError, text); }

QByteArray headerOf(const Headers& headers, const QByteArray& name) {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

QString storedHeader(const QVariantMap& headers, const QString& name) {
  for (auto it = headers.cbegin(); it != headers.cend(); ++it)
    if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value().toString();
  return {};
}

}  // namespace

QString HttpCache::keyForURL(const QUrl& url) {
  QString text = url.toString(QUrl::FullyEncoded);
  if (text.isEmpty()) return {};
  // A final slash makes no difference to the key: /a/ and /a on one host get the same one.
  if (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// The extension is part of the body's file name, so store and the lookups must both take it from
// here. /list.php and /list give html, /photo.JPG keeps JPG.
QString HttpCache::fileExtensionFor(const QUrl& url) {
  static const QStringList kHtml{"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
  const QString ext = QFileInfo(url.path()).suffix();
  return ext.isEmpty() || kHtml.contains(ext.toLower()) ? QStringLiteral("html") : ext;
}

bool HttpCache::serverAllowsCaching(const Headers& headers) {
  const QByteArray control = headerOf(headers, "Cache-Control").toLower();
  const QByteArray pragma = headerOf(headers, "Pragma").toLower();
  return control != "no-cache" && control != "no-store" && pragma != "no-cache";
}

Error HttpCache::setStoragePath(const QString& path) {
  std::lock_guard lock(mutex_);
  // clear takes mutex_ again on this thread, so the mutex has to be a recursive one. The session
  // answers of the folder being left must go before path_ changes, since folder() builds on path_.
  if (!path_.isEmpty()) (void)clear(false);
  path_ = path;
  // mkdir makes one level only, so the root comes before its two stores, and the root's own parent
  // must already exist.
  for (const QString& dir : {path, folder(false), folder(true)}) {
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir())
      return cacheError(QStringLiteral("Cannot create a directory for the cache at '%1', because a file already exists").arg(dir));
    if (!info.exists() && !QDir().mkdir(dir)) return cacheError(QStringLiteral("Failed to create a directory for the cache at '%1'").arg(dir));
  }
  return clear(false);
}

QString HttpCache::storagePath() const {
  std::lock_guard lock(mutex_);
  return path_;
}

QString HttpCache::folder(bool permanent) const {
  return path_ + (permanent ? QStringLiteral("/PermanentStore") : QStringLiteral("/SessionStore"));
}

// The session store is searched first and wins over the permanent one. Headers and body are looked
// up separately, so they may come from different stores; the identity check in entryOf then
// refuses the pair.
QString HttpCache::find(const QString& name) const {
  if (path_.isEmpty()) return {};
  for (bool permanent : {false, true})
    if (const QString p = folder(permanent) + QLatin1Char('/') + name; QFile::exists(p)) return p;
  return {};
}

std::optional<HttpCache::Entry> HttpCache::entry(const QUrl& url) const { return entryOf(url, true); }

std::optional<HttpCache::Entry> HttpCache::entryOf(const QUrl& url, bool withBody) const {
  std::lock_guard lock(mutex_);
  const QString key = keyForURL(url);
  if (key.isEmpty()) return std::nullopt;
  const QString headersPath = find(key + QStringLiteral(".cachedheaders"));
  const QString bodyPath = find(key + QLatin1Char('.') + fileExtensionFor(url));
  if (headersPath.isEmpty() || bodyPath.isEmpty()) return std::nullopt;
  Error e;
  const QVariant headers = PropertyList::readFile(headersPath, &e);
  if (e || headers.typeId() != QMetaType::QVariantMap) return std::nullopt;
  Entry out{headers.toMap(), {}, bodyPath};
  const QString identity = out.headers.value(kBodyIdentity).toString();
  if (identity.isEmpty()) return std::nullopt;
  if (!withBody) return identityOfFile(bodyPath) == identity ? std::optional<Entry>(out) : std::nullopt;
  QFile body(bodyPath);
  if (!body.open(QIODevice::ReadOnly)) return std::nullopt;
  // The file opened is the one the headers name, whatever renames come after.
  struct stat st {};
  if (::fstat(body.handle(), &st) != 0 || identityOf(st) != identity) return std::nullopt;
  out.body = body.readAll();
  if (out.body.size() != qint64(st.st_size)) return std::nullopt;
  return out;
}

Error HttpCache::store(const QUrl& url, const HttpResult& result, int policy, bool permanent, double maxAgeSeconds) {
  std::lock_guard lock(mutex_);
  static const QList<int> kStored{200, 301, 302, 303, 307};
  // An answer that is not to be kept is no error: without a folder, with an unlisted status such
  // as 404, or when the headers forbid it while respect_ is set, nothing is written.
  if (path_.isEmpty() || result.error || result.headers.isEmpty() || (policy & kCacheNeverStore) || !kStored.contains(result.status) ||
      (respect_ && !serverAllowsCaching(result.headers)))
    return Error::none();
  const QString key = keyForURL(url);
  if (key.isEmpty()) return Error::none();
  QVariantMap headers;
  for (const auto& [name, value] : result.headers) {
    // The body is kept as it was handed over: inflated, so its encoding no longer holds.
    if (name.compare("Content-Encoding", Qt::CaseInsensitive) == 0) continue;
    const QString k = QString::fromLatin1(name);
    // Repeated headers are joined, so values a and b under one name are stored as "a, b".
    headers.insert(k, headers.contains(k) ? headers.value(k).toString() + QStringLiteral(", ") + QString::fromLatin1(value)
                                          : QString::fromLatin1(value));
  }
  const auto expiry = expiryDate(headerOf(result.headers, "Cache-Control"), headerOf(result.headers, "Expires"), maxAgeSeconds,
                                 QDateTime::currentDateTimeUtc());
  // Kept in seconds, so 1700000000500 ms becomes 1700000000.5. Without an expiry the key is left
  // out, and isCurrent then says no, unless respect_ is off or the status is 304.
  if (expiry) headers.insert(kExpires, double(expiry->toMSecsSinceEpoch()) / 1000.0);
  headers.insert(kStatus, result.status);
  // The body first, then the headers that name it: each replaced whole.
  const QString bodyPath = folder(permanent) + QLatin1Char('/') + key + QLatin1Char('.') + fileExtensionFor(url);
  // QSaveFile writes beside the target and renames on commit, so a failed write leaves the old
  // body in place. If the headers are not written afterwards, the old ones name another identity
  // and the entry reads as missing rather than mixed.
  QSaveFile body(bodyPath);
  if (!body.open(QIODevice::WriteOnly) || body.write(result.body) != result.body.size() || !body.commit())
    return cacheError(QStringLiteral("Failed to store the cached answer of %1").arg(url.toString()));
  const QString identity = identityOfFile(bodyPath);
  if (identity.isEmpty()) return cacheError(QStringLiteral("Failed to store the cached answer of %1").arg(url.toString()));
  headers.insert(kBodyIdentity, identity);
  return PropertyList::writeFile(folder(permanent) + QLatin1Char('/') + key + QStringLiteral(".cachedheaders"), headers);
}

// Rewrites the headers alone; the body and its recorded identity stay as they are. When the new
// answer gives no expiry, the old one is left in place.
Error HttpCache::updateExpiry(const QUrl& url, const Headers& answerHeaders, double maxAgeSeconds) {
  std::lock_guard lock(mutex_);
  const QString headersPath = find(keyForURL(url) + QStringLiteral(".cachedheaders"));
  if (headersPath.isEmpty()) return Error::none();
  Error e;
  QVariantMap headers = PropertyList::readFile(headersPath, &e).toMap();
  if (e) return e;
  const auto expiry = expiryDate(headerOf(answerHeaders, "Cache-Control"), headerOf(answerHeaders, "Expires"), maxAgeSeconds,
                                 QDateTime::currentDateTimeUtc());
  if (!expiry) return Error::none();
  headers.insert(kExpires, double(expiry->toMSecsSinceEpoch()) / 1000.0);
  return PropertyList::writeFile(headersPath, headers);
}

bool HttpCache::isCurrent(const QUrl& url, int answerStatus) const {
  const auto stored = entryOf(url, false);
  if (!stored) return false;
  // A 304 means the server has just confirmed the copy, whatever the stored expiry says.
  if (answerStatus == 304) return true;
  if (!respect_) return true;
  const QVariant expires = stored->headers.value(kExpires);
  return expires.isValid() && expires.toDouble() * 1000.0 >= double(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch());
}

// The order of the tests is the precedence. kCacheNeverRead beats the rest, and
// kCacheWithoutLooking says yes even when nothing is stored, so a caller must still check what
// entry gives. With a status of 0, kCacheWhenHeadersCurrent is not met.
bool HttpCache::canUse(const QUrl& url, int policy, bool completed, int answerStatus) const {
  if (policy & kCacheNeverRead) return false;
  if (policy & kCacheWithoutLooking) return true;
  if (!entryOf(url, false)) return false;
  if (policy & kCacheWheneverStored) return true;
  if (completed && (policy & kCacheAfterFailure)) return true;
  if (policy & kCacheWhenCurrent) return isCurrent(url, answerStatus);
  if (policy & kCacheWhenHeadersCurrent) return answerStatus != 0 && isCurrent(url, answerStatus);
  return false;
}

Error HttpCache::remove(const QUrl& url) {
  std::lock_guard lock(mutex_);
  const QString key = keyForURL(url);
  QFile::remove(find(key + QStringLiteral(".cachedheaders")));
  QFile::remove(find(key + QLatin1Char('.') + fileExtensionFor(url)));
  return Error::none();
}

// Empties one store and keeps its folder. No path or no folder counts as already empty; the first
// file that cannot be removed ends the loop, leaving the rest.
Error HttpCache::clear(bool permanent) {
  std::lock_guard lock(mutex_);
  if (path_.isEmpty()) return Error::none();
  QDir dir(folder(permanent));
  if (!dir.exists()) return Error::none();
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (!dir.remove(name)) return cacheError(QStringLiteral("Failed to remove cached data at path '%1'").arg(dir.path()));
  return Error::none();
}

HttpResult cachedGet(HttpEngine& engine, HttpCache& cache, HttpRequestSpec spec, int policy, bool permanent,
                     std::chrono::milliseconds bound) {
  if (policy == kCacheUseDefault) policy = cache.defaultPolicy();
  const QUrl url = spec.url;
  auto fromStore = [&](const HttpCache::Entry& e) {
    HttpResult r;
    r.status = e.headers.value(kStatus, 200).toInt();
    for (auto it = e.headers.cbegin(); it != e.headers.cend(); ++it)
      if (!it.key().startsWith(QLatin1String("X-ASIHTTPRequest-")) && it.key() != kBodyIdentity)
        r.headers.append({it.key().toLatin1(), it.value().toString().toLatin1()});
    r.body = e.body;
    return r;
  };
  // The entry can vanish between these two calls, as each takes the lock for itself; the code then
  // goes on to send the request.
  if (cache.canUse(url, policy))
    if (const auto current = cache.entry(url)) return fromStore(*current);
  // Read with its body before the request goes out, so a 304 can be answered from memory even if
  // the files are replaced meanwhile.
  const auto stored = cache.entry(url);
  if (stored && (policy & (kCacheWhenCurrent | kCacheWhenHeadersCurrent))) {
    // Asked again only if changed: a 304 answers from the store.
    if (const QString etag = storedHeader(stored->headers, QStringLiteral("Etag")); !etag.isEmpty())
      spec.headers.append({"If-None-Match", etag.toLatin1()});
    if (const QString modified = storedHeader(stored->headers, QStringLiteral("Last-Modified")); !modified.isEmpty())
      spec.headers.append({"If-Modified-Since", modified.toLatin1()});
  }
  HttpResult r = engine.start(std::move(spec))->wait(bound);
  if (!r.error && r.status == 304 && stored) {
    (void)cache.updateExpiry(url, r.headers, 0);
    HttpResult answered = fromStore(*stored);
    answered.newConnections = r.newConnections;
    return answered;
  }
  if (r.error) {
    // Passing true for completed lets kCacheAfterFailure use an entry even when it has expired.
    if (stored && cache.canUse(url, policy, true)) return fromStore(*stored);
    return r;
  }
  // A cache that cannot keep the answer does not fail the request that got it.
  if (Error e = cache.store(url, r, policy, permanent)) qWarning("[***ERROR***] HTTP cache: %s", qPrintable(e.description));
  return r;
}

}  // namespace skylark::http
