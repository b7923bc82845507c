/*
 * Checks a sign-in on, or uploads one file to, an FTP-over-TLS or SFTP server through libcurl,
 * blocking the calling thread. Both operations refuse unsuitable addresses first, then build a
 * handle with the shared security settings. The callbacks note what they see in a CallState on the
 * caller's stack, and the curl code is read together with that state to form the result. An upload
 * makes three requests on one handle in a fixed order: list the folder, send the file, ask for the
 * stored size. Options persist between them, so each step must undo what the previous one set.
 */
#include "platform/net/FileTransfer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace skylark::net {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("FileTransfer", text); }

// The static initialiser runs curl_global_init once, even with several threads arriving together;
// a failure is remembered until the program ends.
bool curlReady() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialised;
}

bool isSftp(const QUrl& server) { return server.scheme() == QLatin1String("sftp"); }

struct HandleDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Handle = std::unique_ptr<CURL, HandleDeleter>;

// What one transfer's callbacks learn, read back once it ended.
struct CallState {
  // The fingerprint the user agreed to trust, in the form fingerprintOf makes; empty when none was
  // agreed.
  QString acceptKey;
  QString unknownKey;
  bool changedKey = false;
  qint64 listed = 0;
  bool listingFull = false;
  // Not owned. It must point to a live array whenever folderSink is the write function.
  QByteArray* listing = nullptr;  // kept when set, up to kMostFolderListing
  qint64 total = 0;
  const std::function<bool(qint64, qint64)>* progress = nullptr;
  bool stopped = false;
};

// The OpenSSH form of a key's fingerprint: SHA-256 of the key's bytes in base64 without padding.
QString fingerprintOf(const curl_khkey* key) {
  // libcurl marks a base64 key string with a zero len; otherwise len counts raw bytes. Both forms
  // are brought to raw bytes before hashing, so they give the same fingerprint.
  if (!key || !key->key) return {};
  QByteArray blob = key->len == 0 ? QByteArray::fromBase64(QByteArray(key->key)) : QByteArray(key->key, qsizetype(key->len));
  QByteArray b64 = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals);
  return QStringLiteral("SHA256:") + QString::fromLatin1(b64);
}

// libcurl calls this after comparing the server's key with the known hosts file. A rejection ends
// the connection before any log-in, and the state keeps the reason for outcome.
int hostKeyCheck(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* clientp) {
  auto* state = static_cast<CallState*>(clientp);
  switch (match) {
    case CURLKHMATCH_OK: return CURLKHSTAT_FINE;
    case CURLKHMATCH_MISMATCH:
      // A key other than the one seen before: never taken, whatever was accepted.
      state->changedKey = true;
      return CURLKHSTAT_REJECT;
    case CURLKHMATCH_MISSING:
    default: {
      const QString seen = fingerprintOf(found);
      // The empty test matters: an unreadable key gives an empty fingerprint, which would equal an
      // acceptKey that was never set. An agreed key is also written to the known hosts file, so
      // the next connection matches without asking.
      if (!seen.isEmpty() && seen == state->acceptKey) return CURLKHSTAT_FINE_ADD_TO_FILE;
      state->unknownKey = seen;
      return CURLKHSTAT_REJECT;
    }
  }
}

// Counts the listing without keeping it. Returning fewer bytes than were handed over makes libcurl
// stop with CURLE_WRITE_ERROR, which checkLogin turns into success when listingFull is set.
size_t listingSink(char*, size_t size, size_t count, void* clientp) {
  auto* state = static_cast<CallState*>(clientp);
  state->listed += qint64(size * count);
  if (state->listed > FileTransfer::kMostListing) {
    // Signed in and listing: that is all the check needs.
    state->listingFull = true;
    return 0;
  }
  return size * count;
}

size_t folderSink(char* data, size_t size, size_t count, void* clientp) {
  auto* state = static_cast<CallState*>(clientp);
  state->listed += qint64(size * count);
  // Checked before the append, so the array never grows past the limit. Here a cut listing is a
  // failure, since a missing entry could be a name already taken.
  if (state->listed > FileTransfer::kMostFolderListing) {
    state->listingFull = true;
    return 0;
  }
  state->listing->append(data, qsizetype(size * count));
  return size * count;
}

// Swallows whatever the later requests deliver; with no write function set, libcurl would write it
// to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

int progressOf(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* state = static_cast<CallState*>(clientp);
  // Two cases mean no progress: checkLogin leaves the pointer null, and upload may be given an
  // empty function.
  if (!state->progress || !*state->progress) return 0;
  if (!(*state->progress)(qint64(ulnow), state->total)) {
    state->stopped = true;
    // Any value but 0 makes libcurl abort the transfer.
    return 1;
  }
  return 0;
}

// libcurl copies the strings set here, so temporaries will do, but it keeps the bare pointers to
// state and errorText: both must outlive the handle.
Handle prepared(const FileServerAddress& a, const QUrl& url, CallState* state, char* errorText) {
  Handle h(curl_easy_init());
  if (!h) return h;
  CURL* c = h.get();
  const QByteArray u = url.toString(QUrl::FullyEncoded).toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, u.constData());
  // "ftps" is not listed because transferUrl writes such addresses as ftp, with TLS demanded
  // through CURLOPT_USE_SSL below.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,sftp");
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, FileTransfer::kConnectSeconds);
  // Below one byte a second for kStallSeconds counts as stalled. There is no limit on the whole
  // time, so a large file may take as long as it needs.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, FileTransfer::kStallSeconds);
  curl_easy_setopt(c, CURLOPT_USERNAME, a.user.toUtf8().constData());
  if (isSftp(a.server)) {
    if (!a.keyFile.isEmpty()) {
      curl_easy_setopt(c, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PUBLICKEY));
      curl_easy_setopt(c, CURLOPT_SSH_PRIVATE_KEYFILE, QFile::encodeName(a.keyFile).constData());
      const QString pub = a.keyFile + QStringLiteral(".pub");
      // The public half is looked for beside the private key, as "id_ed25519.pub" for
      // "id_ed25519". Without such a file the empty string leaves it to be derived from the
      // private key.
      curl_easy_setopt(c, CURLOPT_SSH_PUBLIC_KEYFILE, QFileInfo::exists(pub) ? QFile::encodeName(pub).constData() : "");
      // With a key file the password is the key's passphrase and is not offered to the server as a
      // log-in.
      if (!a.password.isEmpty()) curl_easy_setopt(c, CURLOPT_KEYPASSWD, a.password.toUtf8().constData());
    } else {
      curl_easy_setopt(c, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
      curl_easy_setopt(c, CURLOPT_PASSWORD, a.password.toUtf8().constData());
    }
    curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, QFile::encodeName(a.knownHosts).constData());
    curl_easy_setopt(c, CURLOPT_SSH_KEYFUNCTION, hostKeyCheck);
    curl_easy_setopt(c, CURLOPT_SSH_KEYDATA, state);
  } else {
    curl_easy_setopt(c, CURLOPT_PASSWORD, a.password.toUtf8().constData());
    // TLS before anything else: a server that does not take AUTH TLS gets no user name.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!a.caFile.isEmpty()) {
      // Only that file's certificates: libcurl's GnuTLS build would also read every certificate
      // of the system's folder at each handshake (the control's and each data connection's).
      curl_easy_setopt(c, CURLOPT_CAINFO, QFile::encodeName(a.caFile).constData());
      curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
  }
  return h;
}

// The order of the tests is the rule here: a rejected host key reaches us as a general curl
// failure, so the state's findings are looked at before the code.
FileTransferResult outcome(const FileServerAddress& a, CURLcode code, const CallState& state, const char* errorText) {
  FileTransferResult r;
  r.unknownHostKey = state.unknownKey;
  r.hostKeyChanged = state.changedKey;
  const QString host = a.server.host();
  const QString detail = errorText && *errorText ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
  if (code == CURLE_OK) return r;
  if (state.changedKey) {
    r.error = Error(FileTransfer::kDomain, FileTransfer::ChangedHostKey,
                    tr("%1 showed a host key other than the one it showed before: nothing was sent. If the server's key was "
                       "changed on purpose, remove its line from the program's known hosts.").arg(host));
    return r;
  }
  if (!state.unknownKey.isEmpty()) {
    r.error = Error(FileTransfer::kDomain, FileTransfer::UnknownHostKey,
                    tr("%1's host key is not known yet: %2. Sign In again to trust it.").arg(host, state.unknownKey));
    return r;
  }
  if (state.stopped || code == CURLE_ABORTED_BY_CALLBACK) {
    r.error = Error(FileTransfer::kDomain, FileTransfer::Cancelled, tr("The transfer was stopped."));
    return r;
  }
  switch (code) {
    case CURLE_LOGIN_DENIED:
      r.error = Error(FileTransfer::kDomain, FileTransfer::LoginDenied, tr("%1 refused the user name or password of %2.").arg(host, a.user));
      break;
    // Follows from CURLUSESSL_ALL: libcurl gives up when the server declines TLS.
    case CURLE_USE_SSL_FAILED:
      r.error = Error(FileTransfer::kDomain, FileTransfer::NoTls,
                      tr("%1 offers no TLS: the user name and password were not sent.").arg(host));
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      r.error = Error(FileTransfer::kDomain, FileTransfer::Untrusted, tr("%1's certificate cannot be trusted: %2").arg(host, detail));
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      r.error = Error(FileTransfer::kDomain, FileTransfer::Unreachable, tr("%1 could not be reached: %2").arg(host, detail));
      break;
    default:
      r.error = Error(FileTransfer::kDomain, FileTransfer::Failed, tr("%1 answered: %2").arg(host, detail));
  }
  return r;
}

}  // namespace

// Answers an empty string for an address that may be used, otherwise the text to show.
QString FileTransfer::addressRefusal(const QUrl& server) {
  if (!server.isValid() || server.host().isEmpty()) return tr("The server's address is not an ftps:// or sftp:// address.");
  const QString scheme = server.scheme();
  if (scheme == QLatin1String("ftp"))
    return tr("Plain FTP is not used: the password would cross the network readable. Use ftps:// (FTP with TLS) or sftp://.");
  if (scheme != QLatin1String("ftps") && scheme != QLatin1String("sftp"))
    return tr("Only an ftps:// or sftp:// address is taken.");
  return {};
}

// Each part is decoded by path() and encoded again, so "up/a b" with the name "x#1.txt" becomes
// "/up/a%20b/x%231.txt". For SFTP libcurl reads "/~/" as the home folder, which matches FTP paths
// starting at the log-in folder.
QUrl FileTransfer::transferUrl(const QUrl& server, const QString& name) {
  QString path = isSftp(server) ? QStringLiteral("/~/") : QStringLiteral("/");
  for (const QString& part : server.path().split(u'/', Qt::SkipEmptyParts))
    path += QString::fromLatin1(QUrl::toPercentEncoding(part)) + QLatin1Char('/');
  if (!name.isEmpty()) path += QString::fromLatin1(QUrl::toPercentEncoding(name));
  QString host = server.host(QUrl::FullyEncoded);
  // QUrl::host gives IPv6 addresses without brackets, and "::1" before a port would be ambiguous.
  if (host.contains(u':')) host = QLatin1Char('[') + host + QLatin1Char(']');
  const int port = server.port(isSftp(server) ? 22 : 21);
  // The path goes in last: its "%20" would be taken for a place marker by a later arg().
  return QUrl(QStringLiteral("%1://%2:%3%4").arg(isSftp(server) ? QStringLiteral("sftp") : QStringLiteral("ftp"), host).arg(port).arg(path),
              QUrl::StrictMode);
}

FileTransferResult FileTransfer::checkLogin(const FileServerAddress& a) {
  if (const QString why = addressRefusal(a.server); !why.isEmpty()) return {Error(kDomain, Refused, why), {}, false};
  if (!curlReady()) return {Error(kDomain, Failed, tr("The transfer library could not start.")), {}, false};
  QUrl home = a.server;
  // The address's own folder is left out, so one that does not exist yet does not fail the sign-in
  // check.
  home.setPath(QStringLiteral("/"));
  CallState state;
  state.acceptKey = a.acceptKey;
  char errorText[CURL_ERROR_SIZE] = {0};
  Handle h = prepared(a, transferUrl(home, {}), &state, errorText);
  if (!h) return {Error(kDomain, Failed, tr("The transfer library could not start.")), {}, false};
  curl_easy_setopt(h.get(), CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, listingSink);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &state);
  CURLcode code = curl_easy_perform(h.get());
  // Only our own stop at the listing limit counts as success; other write errors stay errors.
  if (code == CURLE_WRITE_ERROR && state.listingFull) code = CURLE_OK;
  return outcome(a, code, state, errorText);
}

FileTransferResult FileTransfer::upload(const FileServerAddress& a, const QString& localPath,
                                        const std::function<QString(const QStringList&)>& nameFor,
                                        const std::function<bool(qint64, qint64)>& progress, QString* stored) {
  if (const QString why = addressRefusal(a.server); !why.isEmpty()) return {Error(kDomain, Refused, why), {}, false};
  if (!curlReady()) return {Error(kDomain, Failed, tr("The transfer library could not start.")), {}, false};
  // Opened before connecting, so an unreadable file costs no sign-in.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(QFile::encodeName(localPath).constData(), "rb"), &std::fclose);
  if (!file) return {Error(kDomain, Failed, tr("%1 cannot be read.").arg(QFileInfo(localPath).fileName())), {}, false};
  CallState state;
  state.acceptKey = a.acceptKey;
  // Taken once; the announced upload size, the progress total and the final comparison all use
  // this number.
  state.total = QFileInfo(localPath).size();
  state.progress = &progress;
  char errorText[CURL_ERROR_SIZE] = {0};
  // The folder's names first, on the connection the upload then takes: one sign-in for both.
  QUrl folder = transferUrl(a.server, {});
  if (!folder.path().endsWith(u'/')) folder.setPath(folder.path() + u'/', QUrl::StrictMode);
  QByteArray listing;
  state.listing = &listing;
  // Declared after the file, the state, the listing and the error buffer, so it is destroyed
  // before the things it points to.
  Handle h = prepared(a, folder, &state, errorText);
  if (!h) return {Error(kDomain, Failed, tr("The transfer library could not start.")), {}, false};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, folderSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
  const CURLcode listed = curl_easy_perform(c);
  if (state.listingFull)
    return {Error(kDomain, Failed, tr("The folder on %1 holds too many files to find a free name.").arg(a.server.host())), {}, false};
  QStringList names;
  // A folder not made yet holds nothing: the upload makes it.
  if (listed != CURLE_REMOTE_ACCESS_DENIED && listed != CURLE_REMOTE_FILE_NOT_FOUND && listed != CURLE_FTP_COULDNT_RETR_FILE) {
    if (FileTransferResult r = outcome(a, listed, state, errorText); !r.error.ok()) return r;
    for (const QByteArray& line : listing.split('\n')) {
      const QString entry = QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
      // Some servers list names with their folder: "up/a.txt" is kept as "a.txt", the form nameFor
      // has to compare with.
      if (!entry.isEmpty() && entry != QLatin1String(".") && entry != QLatin1String("..")) names.append(entry.section(u'/', -1));
    }
  }
  const QString name = nameFor ? nameFor(names) : QString();
  // No nameFor, or one that finds no name, ends here as well. A '/' would move the file to another
  // folder.
  if (name.isEmpty() || name.contains(u'/')) return {Error(kDomain, Refused, tr("The file's name cannot be a name on the server.")), {}, false};
  if (stored) *stored = name;
  state.listing = nullptr;
  // The listing of a missing folder may have left its message here, and outcome prefers this text
  // to curl's general one.
  errorText[0] = 0;
  const QByteArray target = transferUrl(a.server, name).toString(QUrl::FullyEncoded).toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, target.constData());
  curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 0L);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READDATA, file.get());
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(state.total));
  // RETRY enters the folder again after a failed creation, which helps when another client made it
  // at the same moment.
  curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
  curl_easy_setopt(c, CURLOPT_NEW_DIRECTORY_PERMS, 0755L);
  curl_easy_setopt(c, CURLOPT_NEW_FILE_PERMS, 0644L);
  // Larger writes than the default 64 KiB: fewer TLS records for the server to take apart.
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  // libcurl calls the progress function only with this switched off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressOf);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
  FileTransferResult sent = outcome(a, curl_easy_perform(c), state, errorText);
  if (!sent.error.ok()) return sent;
  // A server may answer "stored" for a file it did not get whole (a data connection reset before
  // it read the last bytes): its size is asked on the same connection before a link is given.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // The size request uploads nothing, so progress would otherwise fall back to 0 after reaching
  // the total.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
  FileTransferResult asked = outcome(a, curl_easy_perform(c), state, errorText);
  if (!asked.error.ok()) return asked;
  // Stays or becomes -1 when the server names no size, which also counts as not arrived: the file
  // is reported stored only on an exact match. With 65536 held of 100000 bytes the result is
  // Failed.
  curl_off_t held = -1;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &held) != CURLE_OK || held != curl_off_t(state.total))
    return {Error(kDomain, Failed, tr("%1 kept %2 of the %3 bytes of %4: the file did not arrive whole.")
                                       .arg(a.server.host()).arg(qint64(held)).arg(state.total).arg(name)),
            {}, false};
  return sent;
}

}  // namespace skylark::net
