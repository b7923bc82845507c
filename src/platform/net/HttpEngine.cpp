#include "platform/net/HttpEngine.h"

#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/ThreadFaults.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/HttpGzip.h"
#include "platform/net/HttpRedirect.h"
#include "platform/net/NtlmClient.h"
#include "platform/net/PublicAddress.h"

#include <sys/socket.h>

#include <QCryptographicHash>
#include <QFile>

#include <cstring>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStringList>

#include <curl/curl.h>
#include <gnutls/gnutls.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace skylark::http {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// The sign-in legs our own client runs on the transfer's easy handle (over https only): a first
// request, then NTLM's NEGOTIATE and AUTHENTICATE, or Basic, each answered once.
// NTLM signs in a connection, and libcurl's pool knows nothing of our sign-ins. So every request
// signing in with our client goes on a place of its own among the connections of its origin, user
// and password: a local port range no other place uses, which libcurl matches when it looks for a
// connection to reuse. A place is held by one request at a time, so the legs of one sign-in stay
// on their connection, and a request sent without a sign-in rides only a connection its own
// credentials signed in. Requests without a place (not ours) may still ride any of them.
class NtlmConnections {
 public:
  struct Place {
    long id = -1;
    long port = -1;  // of the connection signed in on it, or -1
  };
  // A place for one request: a free one signed in first, else a free one, else a new one.
  Place take(const QString& key, bool fresh) {
    std::lock_guard lock(mutex_);
    auto& places = keys_[key];
    Entry* chosen = nullptr;
    if (!fresh) {
      for (auto& e : places)
        if (!e.busy && (!chosen || (e.port >= 0 && chosen->port < 0))) chosen = &e;
    }
    if (!chosen) {
      if (keys_.size() > kMostKeys) dropIdleKeys(key);
      std::erase_if(places, [](const Entry& e) { return !e.busy && e.port < 0; });
      places.push_back({nextId_++, -1, false});
      chosen = &places.back();
    }
    chosen->busy = true;
    return {chosen->id, chosen->port};
  }
  void give(const QString& key, long id) {
    std::lock_guard lock(mutex_);
    if (Entry* e = find(key, id)) e->busy = false;
  }
  void signedIn(const QString& key, long id, long port) {
    std::lock_guard lock(mutex_);
    // The connection is this sign-in's now, whoever signed it in before.
    for (auto& [other, places] : keys_)
      for (auto& e : places)
        if (e.port == port) e.port = -1;
    if (Entry* e = find(key, id)) e->port = port;
  }
  void lost(const QString& key, long id) {
    std::lock_guard lock(mutex_);
    if (Entry* e = find(key, id)) e->port = -1;
  }
  bool heldByOther(const QString& key, long port) const {
    std::lock_guard lock(mutex_);
    for (const auto& [other, places] : keys_)
      if (other != key)
        for (const auto& e : places)
          if (e.port == port) return true;
    return false;
  }
  // The local ports a place binds its connections to: a start and a range length, a pair no
  // other place of this engine uses (until 36,000 places were made), above the ports the system
  // hands out by itself.
  static std::pair<long, long> portsOf(long id) {
    const long n = id % (kStarts * kLengths);
    return {61000 + (n % kStarts) * 64, 64 + n / kStarts};
  }

 private:
  static constexpr long kStarts = 60, kLengths = 600;
  static constexpr std::size_t kMostKeys = 1000;
  struct Entry {
    long id;
    long port;
    bool busy;
  };
  Entry* find(const QString& key, long id) {
    const auto it = keys_.find(key);
    if (it == keys_.end()) return nullptr;
    for (auto& e : it->second)
      if (e.id == id) return &e;
    return nullptr;
  }
  void dropIdleKeys(const QString& keep) {
    for (auto it = keys_.begin(); it != keys_.end();) {
      const bool idle = std::none_of(it->second.begin(), it->second.end(), [](const Entry& e) { return e.busy; });
      it = idle && it->first != keep ? keys_.erase(it) : std::next(it);
    }
  }
  mutable std::mutex mutex_;
  std::map<QString, std::vector<Entry>> keys_;
  long nextId_ = 0;
};

struct OwnAuth {
  enum class Stage { Off, Plain, Negotiate, Authenticate, Basic };
  OwnAuth() = default;
  OwnAuth(const OwnAuth&) = delete;
  OwnAuth& operator=(const OwnAuth&) = delete;
  ~OwnAuth() { giveBack(); }
  // The place is free for the next request once this one has its result.
  void giveBack() {
    if (connections && place.id >= 0) connections->give(key, place.id);
    place.id = -1;
  }
  NtlmConnections* connections = nullptr;
  QString key;  // origin, user and a fingerprint of the password
  NtlmConnections::Place place;
  long newConnections = 0;  // of the legs before the last
  int signInsAgain = 0;     // after the connection was replaced between the legs
  int sends = 0;            // of the leg under way: more than one when libcurl sent it again
  Stage stage = Stage::Off;
  std::unique_ptr<NtlmClient> ntlm;
  QByteArray authorization;  // the header value of the leg under way
  QByteArray certificate;    // DER, of the connection that carried the last answer
  long negotiatePort = -1;
  Error error;
};

struct Transfer {
  HttpRequestSpec spec;
  OwnAuth own;
  std::shared_ptr<HttpCall> call;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_slist* connectTo = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HttpResult result;
  Clock::time_point lastByte;
  Clock::time_point deadline;
  curl_off_t lastDown = 0, lastUp = 0;
  EndReason reason = EndReason::Curl;
  std::FILE* bodyIn = nullptr;
  qint64 bodyLength = 0;    // of the body file (or of the body in memory, when read through the callbacks)
  bool gatePassed = false;  // the commit gate let the last byte go
  qint64 memoryAt = 0;      // of a body in memory read through the read callback
  bool bodyAllOut = false;  // the body was read to its end on this leg
  bool answered = false;    // a final status line came on this leg
  std::FILE* download = nullptr;
  QString partPath;
  qint64 resumeFrom = 0;
  QByteArray range;
  HttpProgress progress;
  HttpThrottle* throttle = nullptr;
  const ProxyResolver* proxies = nullptr;
  // Set while the proxy's answer is still to come (a PAC script being fetched or run): the
  // transfer takes no place among those in flight until it is there.
  struct ProxyWait {
    std::mutex m;
    std::optional<ProxyChoice> choice;
  };
  std::shared_ptr<ProxyWait> proxyWait;
  ProxyChoice proxyUsed;  // with the sign-in presented to it, if any
  bool paused = false;
  Clock::time_point lastPosted{};
  std::shared_ptr<DispatchQueue> progressQueue;
  bool fileStarted = false;
  QString refusedAddress;  // an address the request refused to connect to
  int redirects = 0;            // followed before this leg's request
  int retries = 0;              // starts after a time-out before this one
  long priorConnections = 0;    // opened by the requests of the chain before this one
  Error redirectError;          // a redirect that may not be followed

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
    curl_slist_free_all(connectTo);
    if (bodyIn) std::fclose(bodyIn);
    if (download) {
      std::fclose(download);
      QFile::remove(partPath);
    }
  }

  void touch() { lastByte = Clock::now(); }

  // Wakes the call's engine unless the call is over (then the engine may be gone).
  static void nudge(const std::weak_ptr<HttpCall>& weak) {
    const auto call = weak.lock();
    if (!call) return;
    std::lock_guard lock(call->mutex_);
    if (!call->finished_ && call->wake_) call->wake_();
  }

  // The socket of a connection, made only to an address the request allows.
  static int onSend(void* self, char*, char*, int, int) {
    ++static_cast<Transfer*>(self)->own.sends;
    return CURL_PREREQFUNC_OK;
  }
  static curl_socket_t onOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(self);
    if (t->spec.allowConnect && !t->spec.allowConnect(&address->addr)) {
      t->refusedAddress = addressText(&address->addr);
      return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    t->touch();
    if (t->throttle) {
      // Over the budget: libcurl keeps these bytes and hands them again once resumed.
      if (t->throttle->mustWaitBefore(bytes)) return t->pause();
      t->throttle->countBytes(bytes);
    }
    if (t->download && t->result.status >= 200 && t->result.status < 300) return t->toFile(data, bytes);
    if (t->spec.onAnswerBytes && t->result.status == 200) {
      if (t->spec.onAnswerBytes(data, qsizetype(bytes))) return bytes;
      t->reason = EndReason::FileWrite;
      return 0;
    }
    if (t->result.body.size() + qint64(bytes) > t->spec.bodyCap) {
      t->reason = EndReason::TooLarge;
      return 0;  // libcurl ends the transfer with a write error
    }
    t->result.body.append(data, qsizetype(bytes));
    return bytes;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    t->touch();
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
      // A new answer (after a challenge or a 100): what came before belongs to another leg.
      t->result.headers.clear();
      t->result.body.clear();
      const QList<QByteArray> parts = line.split(' ');
      t->result.status = parts.size() > 1 ? parts[1].toInt() : 0;
      if (t->result.status >= 200) t->answered = true;
      if (t->own.stage != OwnAuth::Stage::Off) t->own.certificate = t->peerCertificate();
      return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return bytes;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (t->result.headers.size() < 500) t->result.headers.append({name, value});
    if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0) {
      const QByteArray scheme = value.split(' ').value(0).toLower();
      if (scheme == "basic") t->result.authOffered |= kAuthBasic;
      else if (scheme == "digest") t->result.authOffered |= kAuthDigest;
      else if (scheme == "ntlm") t->result.authOffered |= kAuthNtlm;
      else if (scheme == "negotiate") t->result.authOffered |= kAuthNegotiate;
    }
    return bytes;
  }

  size_t toFile(const char* data, size_t bytes) {
    if (!fileStarted) {
      fileStarted = true;
      // A server that ignores the "Range" sends the whole file: it is written from the start.
      if (resumeFrom > 0 && result.status != 206) {
        download = std::freopen(nullptr, "wb", download);
        resumeFrom = 0;
        if (!download) {
          reason = EndReason::FileWrite;
          return 0;
        }
      }
    }
    if (std::fwrite(data, 1, bytes, download) != bytes) {
      reason = EndReason::FileWrite;
      return 0;
    }
    return bytes;
  }

  static size_t onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t wanted = size * count;
    if (t->throttle && t->throttle->isThrottled()) {
      wanted = std::clamp<size_t>(size_t(t->throttle->maxUploadReadLength()), 1, wanted);
      if (t->throttle->mustWaitBefore(wanted)) return t->pause();
    }
    if (t->spec.commitGate && !t->gatePassed && (t->bodyIn || !t->spec.body.isEmpty())) {
      // The last byte waits for the gate: everything before it may go.
      const off_t at = t->bodyIn ? ftello(t->bodyIn) : off_t(t->memoryAt);
      if (at >= 0 && at + off_t(wanted) >= off_t(t->bodyLength)) {
        if (at + 1 < off_t(t->bodyLength)) {
          wanted = size_t(off_t(t->bodyLength) - 1 - at);
        } else if (!t->spec.commitGate()) {
          t->reason = EndReason::Cancelled;
          return CURL_READFUNC_ABORT;
        } else {
          t->gatePassed = true;
        }
      }
    }
    size_t n = 0;
    if (t->bodyIn) {
      n = std::fread(buffer, 1, wanted, t->bodyIn);
      if (n == 0 && std::ferror(t->bodyIn)) {
        t->reason = EndReason::FileRead;
        return CURL_READFUNC_ABORT;
      }
    } else {
      n = size_t(std::min<qint64>(qint64(wanted), t->spec.body.size() - t->memoryAt));
      std::memcpy(buffer, t->spec.body.constData() + t->memoryAt, n);
      t->memoryAt += qint64(n);
    }
    if (t->throttle) t->throttle->countBytes(n);
    if (t->bodyIn ? ftello(t->bodyIn) >= off_t(t->bodyLength) : t->memoryAt >= t->spec.body.size()) t->bodyAllOut = true;
    t->touch();
    return n;
  }

  // A challenge answered sends the body again: from its start. A retry of a body that went out
  // whole without any answer is refused when the request must never reach the server twice.
  static int onSeek(void* self, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(self);
    if (t->spec.neverResend && t->bodyAllOut && !t->answered) return CURL_SEEKFUNC_FAIL;
    t->bodyAllOut = t->answered = false;
    if (!t->bodyIn) {
      t->memoryAt = origin == SEEK_SET ? qint64(offset) : t->memoryAt + qint64(offset);
      return CURL_SEEKFUNC_OK;
    }
    return fseeko(t->bodyIn, off_t(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }

  static int onProgress(void* self, curl_off_t downTotal, curl_off_t down, curl_off_t upTotal, curl_off_t up) {
    auto* t = static_cast<Transfer*>(self);
    if (down != t->lastDown || up != t->lastUp) {
      t->lastDown = down;
      t->lastUp = up;
      t->touch();
      t->progress = {qint64(up), qint64(upTotal), qint64(down) + t->resumeFrom, downTotal > 0 ? qint64(downTotal) + t->resumeFrom : 0};
      if (t->spec.onProgress && t->lastByte - t->lastPosted >= kProgressEvery) t->postProgress();
    }
    return 0;
  }

  // The server's certificate as the TLS session holds it (libcurl is the GnuTLS build).
  QByteArray peerCertificate() const {
    const curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info || !info->internals) return {};
    if (info->backend != CURLSSLBACKEND_GNUTLS) return {};
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(static_cast<gnutls_session_t>(info->internals), &count);
    if (!chain || count == 0) return {};
    return QByteArray(reinterpret_cast<const char*>(chain[0].data), qsizetype(chain[0].size));
  }

  // The request's headers, with the sign-in of the leg under way.
  void setHeaders() {
    curl_slist_free_all(headerList);
    // No "Expect: 100-continue": its wait adds a second to every large body for nothing.
    headerList = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : spec.headers)
      headerList = curl_slist_append(headerList, (name + ": " + value).constData());
    if (!own.authorization.isEmpty())
      headerList = curl_slist_append(headerList, ("Authorization: " + own.authorization).constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
  }

  size_t pause() {
    paused = true;
    return CURL_WRITEFUNC_PAUSE;  // the same value as CURL_READFUNC_PAUSE
  }

  // Coalesced: the owner's queue gets one report per interval however fast bytes move.
  void postProgress() {
    lastPosted = lastByte;
    queue()->async([report = spec.onProgress, p = progress] { report(p); });
  }
  std::shared_ptr<DispatchQueue> queue() {
    if (!progressQueue) progressQueue = spec.callbackQueue ? spec.callbackQueue : SerialQueue::create(QStringLiteral("http.progress"));
    return progressQueue;
  }
};

namespace {

bool isLoopback(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  return host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1") || host == QLatin1String("[::1]");
}

// The test knob SKYLARK_TEST_CONNECT_TO ("host:port:127.0.0.1:port,..."): named hosts reached on
// loopback, while Host, SNI and the certificate check still see the names. Entries that lead
// anywhere but loopback are ignored, so the knob can only bend requests towards this machine.
// Only builds that make tests or benchmarks read it: a shipped program never does.
curl_slist* testConnectTo() {
  curl_slist* list = nullptr;
#ifdef SKYLARK_TEST_KNOBS
  const QString knob = qEnvironmentVariable("SKYLARK_TEST_CONNECT_TO");
  for (const QString& entry : knob.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList parts = entry.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 4 || !isLoopback(parts[2])) continue;
    list = curl_slist_append(list, entry.trimmed().toUtf8().constData());
  }
#endif
  return list;
}

long curlAuthMask(unsigned methods, bool https) {
  long mask = 0;
  // Basic shows the password to anyone on the path: never over plain http.
  if ((methods & kAuthBasic) && https) mask |= CURLAUTH_BASIC;
  if (methods & kAuthDigest) mask |= CURLAUTH_DIGEST;
  if (methods & kAuthNtlm) mask |= CURLAUTH_NTLM;
  if (methods & kAuthNegotiate) mask |= CURLAUTH_NEGOTIATE;
  return mask;
}

// A body read from its file as it goes out; a GET, DELETE or HEAD with a body is sent as a POST.
Error bodyFromFile(Transfer& t, const QByteArray& method) {
  CURL* e = t.easy;
  t.bodyIn = std::fopen(QFile::encodeName(t.spec.bodyFile).constData(), "rb");
  if (!t.bodyIn) return makeError(kFileError, QStringLiteral("Failed to open the body file %1").arg(t.spec.bodyFile));
  const curl_off_t length = QFileInfo(t.spec.bodyFile).size();
  t.bodyLength = qint64(length);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::onRead);
  curl_easy_setopt(e, CURLOPT_READDATA, &t);
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
  curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
  if (method == "PUT") {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, length);
    return Error::none();
  }
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, length);
  if (method != "POST" && method != "GET" && method != "DELETE" && method != "HEAD")
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
  return Error::none();
}

// The ".part" beside the destination: continued when allowed and there, else started afresh.
Error openDownload(Transfer& t) {
  t.partPath = t.spec.downloadDestination + QStringLiteral(".part");
  const QByteArray part = QFile::encodeName(t.partPath);
  const qint64 left = QFileInfo(t.partPath).size();
  if (t.spec.allowResume && left > 0) {
    t.download = std::fopen(part.constData(), "ab");
    t.resumeFrom = left;
    // A plain "Range" rather than libcurl's resume, which fails on a server that ignores it.
    t.range = QByteArray::number(left) + '-';
    curl_easy_setopt(t.easy, CURLOPT_RANGE, t.range.constData());
  } else {
    t.download = std::fopen(part.constData(), "wb");
  }
  if (!t.download) return makeError(kFileError, QStringLiteral("Failed to open %1").arg(t.partPath));
  return Error::none();
}

// The proxy the resolver chose, or none at all: libcurl's own reading of the environment is
// replaced by ours, so every source is read one way.
void applyProxy(Transfer& t, const ProxyChoice& p) {
  CURL* e = t.easy;
  t.proxyUsed = p;
  t.proxyUsed.user.clear();
  t.proxyUsed.password.clear();
  curl_easy_setopt(e, CURLOPT_PROXY, p.curlProxy().toUtf8().constData());
  if (p.kind == ProxyChoice::Kind::Direct) return;
  QString user = t.spec.proxyUser.isEmpty() ? p.user : t.spec.proxyUser;
  QString password = t.spec.proxyUser.isEmpty() ? p.password : t.spec.proxyPassword;
  if (user.isEmpty()) {
    // A sign-in this proxy accepted before, from the session store (the keychain's came with the choice).
    const auto kept = ProxySessionStore::find(p.host, p.port);
    if (!kept) return;
    user = kept->user;
    password = kept->password;
  }
  t.proxyUsed.user = user;
  t.proxyUsed.password = password;
  // Answered when the proxy asks (407), once: a refusal ends the request. A SOCKS5 proxy takes the
  // user and password in its own greeting: naming NTLM for it would keep libcurl from reusing the
  // connection, and an NTLM sign-in to the server needs its legs on one connection.
  if (p.kind == ProxyChoice::Kind::Http) curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM));
  curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, user.toUtf8().constData());
  curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, password.toUtf8().constData());
}

// A sign-in the proxy refused leaves the session store, and the keychain when it is the one kept there.
void forgetProxySignIn(const ProxyChoice& used) {
  ProxySessionStore::remove(used.host, used.port);
  ProxyKeychain::remove({used.host, used.port, used.user, used.password});
}

void useProxy(Transfer& t) {
  if (!t.proxies) return applyProxy(t, ProxyChoice{});
  auto wait = std::make_shared<Transfer::ProxyWait>();
  std::weak_ptr<HttpCall> call = t.call;
  auto deliver = [wait, call](ProxyChoice c) {
    {
      std::lock_guard lock(wait->m);
      wait->choice = std::move(c);
    }
    Transfer::nudge(call);
  };
  // A proxy chosen without a sign-in of the request's, the choice's or the session store's takes
  // the keychain's, read on the keychain's worker: until it is known, the transfer waits as for a
  // script's answer. True: `c` is complete now.
  const bool ownSignIn = !t.spec.proxyUser.isEmpty();
  auto withKept = [deliver, ownSignIn](ProxyChoice& c) {
    if (ownSignIn || c.kind == ProxyChoice::Kind::Direct || !c.user.isEmpty() || ProxySessionStore::find(c.host, c.port)) return true;
    std::optional<ProxyKeychain::Entry> kept;
    if (!ProxyKeychain::findNow(c.host, c.port, &kept, [deliver, c](std::optional<ProxyKeychain::Entry> e) mutable {
          if (e) {
            c.user = e->user;
            c.password = e->password;
          }
          deliver(std::move(c));
        }))
      return false;
    if (kept) {
      c.user = kept->user;
      c.password = kept->password;
    }
    return true;
  };
  auto now = t.proxies->resolveNow(t.spec.url, t.spec.proxy, [deliver, withKept](ProxyChoice c) {
    if (withKept(c)) deliver(std::move(c));
  });
  if (now && withKept(*now)) return applyProxy(t, *now);
  applyProxy(t, ProxyChoice{});  // until the answer comes; never sent so
  t.proxyWait = std::move(wait);
}

// Whether the transfer may go now; a proxy answer that came is put on its handle first.
bool proxyReady(Transfer& t) {
  if (!t.proxyWait) return true;
  std::optional<ProxyChoice> choice;
  {
    std::lock_guard lock(t.proxyWait->m);
    choice = t.proxyWait->choice;
  }
  if (!choice) return false;
  applyProxy(t, *choice);
  t.proxyWait.reset();
  return true;
}

// The length of the body the request carries, in memory or in its file.
curl_off_t bodyLength(const Transfer& t) {
  return t.spec.bodyFile.isEmpty() ? curl_off_t(t.spec.body.size()) : curl_off_t(QFileInfo(t.spec.bodyFile).size());
}

bool hasBody(const Transfer& t) { return !t.spec.bodyFile.isEmpty() || !t.spec.body.isEmpty(); }

// NTLM's NEGOTIATE goes without the body: the server answers it with a challenge whatever it holds.
void negotiateLeg(Transfer& t) {
  NtlmCredentials who;
  const QStringList parts = t.spec.user.split(QLatin1Char('\\'));
  if (parts.size() == 2 && !parts[0].isEmpty()) who = {parts[1], parts[0], t.spec.password, {}};
  else who = {t.spec.user, {}, t.spec.password, {}};
  t.own.ntlm = std::make_unique<NtlmClient>(who, QByteArray(), QStringLiteral("HTTP/") + t.spec.url.host());
  t.own.authorization = "NTLM " + t.own.ntlm->negotiate().toBase64();
  t.own.stage = OwnAuth::Stage::Negotiate;
  if (hasBody(t)) curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
}

// NTLM alone (a method learned before) on a place not signed in: the NEGOTIATE goes first; else a
// first request shows what the server offers, or rides the place's signed-in connection.
void startOwnAuth(Transfer& t, NtlmConnections* connections) {
  t.own.connections = connections;
  // A connection signed in is known by the password too: another password for the same user
  // (a corrected one, or a wrong one) signs in again, never rides on the earlier sign-in.
  const QByteArray fingerprint = QCryptographicHash::hash(t.spec.password.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  t.own.key = t.spec.url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString() + QLatin1Char(' ') +
              t.spec.user + QLatin1Char(' ') + QString::fromLatin1(fingerprint);
  t.own.place = connections->take(t.own.key, t.spec.freshConnection);
  curl_easy_setopt(t.easy, CURLOPT_PREREQFUNCTION, &Transfer::onSend);
  curl_easy_setopt(t.easy, CURLOPT_PREREQDATA, &t);
  const auto [from, length] = NtlmConnections::portsOf(t.own.place.id);
  curl_easy_setopt(t.easy, CURLOPT_LOCALPORT, from);
  curl_easy_setopt(t.easy, CURLOPT_LOCALPORTRANGE, length);
  if ((t.spec.authMethods & kAuthBasic) || t.own.place.port >= 0) t.own.stage = OwnAuth::Stage::Plain;
  else negotiateLeg(t);
}

QByteArray ntlmChallengeOf(const HttpResult& r) {
  for (const auto& [name, value] : r.headers) {
    if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) != 0) continue;
    const QList<QByteArray> parts = value.split(' ');
    if (parts.size() == 2 && parts[0].compare("NTLM", Qt::CaseInsensitive) == 0) return parts[1];
  }
  return {};
}

// After a leg's answer: arms the next leg on the same handle and says so, or says the request
// has its result (with an error in own.error when the sign-in itself failed).
constexpr int kMostSignInsAgain = 2;

bool armNextLeg(Transfer& t) {
  using Stage = OwnAuth::Stage;
  long port = -1;
  curl_easy_getinfo(t.easy, CURLINFO_LOCAL_PORT, &port);
  long connects = 0;
  curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
  t.own.newConnections += connects;
  // Local ports come back soon after a connection closes: a leg that had to connect anew is on
  // another connection whatever its port.
  const bool reused = connects == 0;
  const bool moved = t.own.stage == Stage::Authenticate && (port != t.own.negotiatePort || !reused);
  // Signed in again only when the answer went out once, on the new connection, and was refused
  // there: sent again after a cut, it may have been acted on the first time.
  const bool signInAgain = moved && t.own.sends == 1 && t.result.status == 401 && t.own.signInsAgain < kMostSignInsAgain;
  t.own.sends = 0;
  if (moved && !signInAgain) {
    t.own.error = Error(kHttpErrorDomain, kConnectionFailure, QStringLiteral("The connection changed during sign-in"));
    return false;
  }
  if (t.own.stage == Stage::Authenticate && t.result.status != 401) t.own.connections->signedIn(t.own.key, t.own.place.id, port);
  if (t.own.stage == Stage::Plain && t.result.status != 401) {
    // An answer on a connection another sign-in holds was given to those credentials, not these.
    if (reused && t.own.connections->heldByOther(t.own.key, port)) {
      t.own.error = Error(kHttpErrorDomain, kConnectionFailure, QStringLiteral("The answer came on a connection signed in for another account"));
      return false;
    }
    if (reused && t.own.place.port == port) t.result.authKept = kAuthNtlm;
  }
  if (t.result.status != 401) return false;
  if (t.own.stage == Stage::Plain) t.own.connections->lost(t.own.key, t.own.place.id);
  if (signInAgain) {
    // The server closed the connection after its challenge, and the answer to it went on a new
    // one, which refused it: the sign-in starts again on the new connection, a few times at most.
    ++t.own.signInsAgain;
    t.own.stage = Stage::Plain;
    t.result.authOffered |= kAuthNtlm;
  }
  switch (t.own.stage) {
    case Stage::Plain:
      if (t.result.authOffered & kAuthNtlm) {
        negotiateLeg(t);
      } else if (t.result.authOffered & kAuthBasic) {
        t.own.authorization = "Basic " + (t.spec.user.toUtf8() + ':' + t.spec.password.toUtf8()).toBase64();
        t.own.stage = Stage::Basic;
      } else {
        return false;
      }
      break;
    case Stage::Negotiate: {
      const QByteArray token = QByteArray::fromBase64(ntlmChallengeOf(t.result));
      if (token.isEmpty()) return false;
      t.own.negotiatePort = port;
      // Bound to the certificate of the connection the challenge came on: a relay that ends TLS
      // with another certificate gets an answer the server refuses.
      t.own.ntlm->setBinding(t.own.certificate.isEmpty() ? QByteArray() : tlsServerEndPointBinding(t.own.certificate));
      QByteArray answer;
      if (Error bad = t.own.ntlm->authenticate(token, &answer)) {
        t.own.error = bad;
        return false;
      }
      t.own.authorization = "NTLM " + answer.toBase64();
      t.own.stage = Stage::Authenticate;
      if (hasBody(t)) curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, bodyLength(t));
      break;
    }
    default:
      return false;  // an answer to our credentials: a refusal is the result
  }
  if (t.bodyIn) std::fseek(t.bodyIn, 0, SEEK_SET);
  t.memoryAt = 0;
  t.bodyAllOut = t.answered = false;
  // A request asking for a new connection has it for its first leg: the rest stay on it.
  curl_easy_setopt(t.easy, CURLOPT_FRESH_CONNECT, 0L);
  t.setHeaders();
  return true;
}

// The easy handle for one request; an error when the request cannot be made.
Error configure(Transfer& t, NtlmConnections* ntlmConnections) {
  const HttpRequestSpec& s = t.spec;
  const QString scheme = s.url.scheme().toLower();
  if (!s.url.isValid() || s.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return makeError(kUnableToCreate, s.url.toString());
  const bool https = scheme == QLatin1String("https");
  t.easy = curl_easy_init();
  if (!t.easy) return makeError(kInternalBuild);
  CURL* e = t.easy;
  const QByteArray url = s.url.toEncoded();
  curl_easy_setopt(e, CURLOPT_URL, url.constData());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(kConnectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, long(kIdleConnectionAge.count()));
  curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  const bool verify = s.verifyCertificate || !isLoopback(s.url.host());
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  if (!s.caFile.isEmpty()) curl_easy_setopt(e, CURLOPT_CAINFO, s.caFile.toLocal8Bit().constData());
  if (!s.userAgent.isEmpty()) curl_easy_setopt(e, CURLOPT_USERAGENT, s.userAgent.constData());
  if (s.allowCompressedResponse) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (!s.keepAlive) curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  if (s.freshConnection) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  if (s.maxIdleReuse.count() > 0) curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, long(s.maxIdleReuse.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  if (s.allowConnect) {
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Transfer::onOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
  }

  const QByteArray method = s.method.toUpper();
  if (!s.bodyFile.isEmpty()) {
    if (Error bad = bodyFromFile(t, method)) return bad;
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || !s.body.isEmpty()) {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(s.body.size()));
    if (s.neverResend || s.commitGate) {
      // Read through the callbacks, so that a silent retry has to ask for the rewind and the
      // last byte can wait for the gate.
      t.bodyLength = s.body.size();
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::onRead);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
    } else {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.body.constData());
    }
  }
  if ((t.connectTo = testConnectTo())) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t.connectTo);
  useProxy(t);

  const bool own = https && (s.authMethods & kAuthNtlmBound) && (s.authMethods & kAuthNtlm);
  if (own) startOwnAuth(t, ntlmConnections);
  t.setHeaders();
  if (own) {
    // Our own client answers every challenge of this request: libcurl answers none.
  } else if (const long mask = curlAuthMask(s.authMethods, https)) {
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, mask);
    curl_easy_setopt(e, CURLOPT_USERNAME, s.user.toUtf8().constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, s.password.toUtf8().constData());
  }
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  return s.downloadDestination.isEmpty() ? Error::none() : openDownload(t);
}

// The body in its gzip form, made once: every leg and every redirect that keeps the body sends
// these bytes as they are.
Error compressBody(HttpRequestSpec& s) {
  if (!s.bodyFile.isEmpty()) {
    const QString folder = QFileInfo(s.bodyFile).absolutePath();
    QTemporaryFile made((QFileInfo(folder).isWritable() ? folder : QDir::tempPath()) + QStringLiteral("/body-XXXXXX.gz"));
    made.setAutoRemove(false);
    if (!made.open()) return makeError(kFileError, QStringLiteral("Failed to make a file for the compressed body"));
    const QString path = made.fileName();
    made.close();
    if (Error bad = gzipFile(s.bodyFile, path)) return bad;
    if (s.removeBodyFile) QFile::remove(s.bodyFile);
    s.bodyFile = path;
    s.removeBodyFile = true;
  } else if (!s.body.isEmpty()) {
    QByteArray packed;
    if (Error bad = gzipBytes(s.body, &packed)) return bad;
    s.body = packed;
  } else {
    return Error::none();
  }
  s.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
  s.compressBody = false;
  return Error::none();
}

}  // namespace

std::shared_ptr<HttpEngine> HttpEngine::create(Options options) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  if (!options.proxies) options.proxies = std::make_shared<ProxyResolver>();
  std::shared_ptr<HttpEngine> engine(new HttpEngine(options));
  engine->thread_ = std::thread([raw = engine.get()] { raw->loop(); });
  return engine;
}

HttpEngine::HttpEngine(Options options)
    : options_(options), multi_(curl_multi_init()), ntlmConnections_(std::make_shared<NtlmConnections>()) {}

HttpEngine::~HttpEngine() {
  shutdown();
  if (thread_.joinable()) thread_.join();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpEngine::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  idle_.notify_all();
  wake();
}

int HttpEngine::running() const { return running_.load(); }

void HttpEngine::wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

std::shared_ptr<HttpCall> HttpEngine::start(HttpRequestSpec spec) { return begin(std::move(spec), false, nullptr); }

// The request into the inbox; `drive` says whether the caller took the multi handle (only when it
// may and no thread drives it), else the thread that drives it is woken.
std::shared_ptr<HttpCall> HttpEngine::begin(HttpRequestSpec spec, bool mayDrive, bool* drive) {
  auto transfer = std::make_unique<Transfer>();
  transfer->spec = std::move(spec);
  transfer->proxies = options_.proxies.get();
  // The handle lives beyond the engine; the wake goes through the multi handle only while the
  // engine's thread still runs, which outlives every transfer.
  std::shared_ptr<HttpCall> call(new HttpCall([this] { wake(); }));
  transfer->call = call;
  Error bad = stopping_ ? makeError(kCancelled) : Error::none();
  if (!bad && transfer->spec.compressBody) bad = compressBody(transfer->spec);
  if (!bad) bad = configure(*transfer, ntlmConnections_.get());
  if (bad) {
    HttpResult failed;
    failed.error = bad;
    call->wake_ = nullptr;
    call->complete(std::move(failed), transfer->spec);
    return call;
  }
  running_++;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    inbox_.push_back(std::move(transfer));
    if (mayDrive && !driving_ && !stopping_) taken = driving_ = true;
  }
  if (drive) *drive = taken;
  if (!taken) {
    idle_.notify_one();
    wake();
  }
  return call;
}

HttpResult HttpEngine::run(HttpRequestSpec spec, std::chrono::milliseconds bound,
                           const std::function<void(const std::shared_ptr<HttpCall>&)>& started) {
  ThreadFaults::checkWait(QStringLiteral("an HTTP request"));
  const auto until = Clock::now() + bound;
  bool drive = false;
  const auto call = begin(std::move(spec), true, &drive);
  if (started) started(call);
  if (drive) {
    while (Clock::now() < until && turn(call.get())) {
    }
    // What this thread leaves open (other callers' requests, a stop) is the network thread's.
    std::lock_guard lock(mutex_);
    driving_ = false;
    if (stopping_ || !inbox_.empty() || !active_.empty()) idle_.notify_one();
  }
  return call->wait(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(until - Clock::now(), Clock::duration::zero())));
}

void HttpEngine::admit() {
  std::deque<std::unique_ptr<Transfer>> cancelled;
  {
    std::lock_guard lock(mutex_);
    for (auto it = inbox_.begin(); it != inbox_.end();) {
      if ((*it)->call->cancelRequested()) {
        cancelled.push_back(std::move(*it));
        it = inbox_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = inbox_.begin(); it != inbox_.end() && int(active_.size()) < options_.maxInFlight;) {
      if (!proxyReady(**it)) {
        ++it;
        continue;
      }
      auto t = std::move(*it);
      it = inbox_.erase(it);
      const auto now = Clock::now();
      t->lastByte = now;
      t->deadline = now + t->spec.effectiveDeadline();
      t->throttle = options_.throttle.get();
      curl_multi_add_handle(static_cast<CURLM*>(multi_), t->easy);
      active_.push_back(std::move(t));
    }
  }
  for (auto& t : cancelled) {
    t->reason = EndReason::Cancelled;
    HttpResult r;
    r.error = fromReason(t->reason, t->spec.bodyCap);
    t->call->complete(std::move(r), t->spec);
    running_--;
  }
}

namespace {

// The download moves into place when whole; otherwise its ".part" goes, unless a later try may
// continue it. A body file the request made goes in every case.
void endFiles(Transfer& t, HttpResult& r) {
  if (t.bodyIn) {
    std::fclose(t.bodyIn);
    t.bodyIn = nullptr;
  }
  if (t.spec.removeBodyFile && !t.spec.bodyFile.isEmpty()) QFile::remove(t.spec.bodyFile);
  if (!t.download) return;
  const bool flushed = std::fflush(t.download) == 0;
  const bool closed = std::fclose(t.download) == 0;
  t.download = nullptr;
  if (!r.error && (!flushed || !closed)) r.error = fromReason(EndReason::FileWrite, 0);
  const bool whole = !r.error && r.status >= 200 && r.status < 300;
  if (whole) {
    r.resumedFrom = r.status == 206 ? t.resumeFrom : 0;
    if (std::rename(QFile::encodeName(t.partPath).constData(), QFile::encodeName(t.spec.downloadDestination).constData()) != 0) {
      r.error = makeError(kFileError, QStringLiteral("Failed to move the download to %1").arg(t.spec.downloadDestination));
      QFile::remove(t.partPath);
    }
    return;
  }
  const bool keep = t.spec.allowResume && r.error && r.error.code != kFileError && QFileInfo(t.partPath).size() > 0;
  if (!keep) QFile::remove(t.partPath);
}

}  // namespace

void HttpEngine::finish(Transfer* t, int curlCode, const QString& curlText) {
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
  HttpResult r = std::move(t->result);
  long connects = 0;
  curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects);
  r.newConnections = connects + t->own.newConnections + t->priorConnections;
  r.redirects = t->redirects;
  r.retries = t->retries;
  r.url = t->spec.url;
  curl_off_t sent = 0;
  curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
  r.bytesSent = qint64(sent);
  r.error = t->reason != EndReason::Curl ? fromReason(t->reason, t->spec.bodyCap) : fromCurl(curlCode, curlText);
  if (!r.error && t->own.error) r.error = t->own.error;
  if (!r.error && t->redirectError) r.error = t->redirectError;
  if (r.error && !t->refusedAddress.isEmpty()) {
    r.error = makeError(kConnectionFailure, t->refusedAddress);
    r.error.description = QStringLiteral("Not connected to %1: that address is inside this machine or its own network.").arg(t->refusedAddress);
    r.error.userInfo.insert(QStringLiteral("RefusedAddress"), t->refusedAddress);
  }
  long proxyStatus = 0;
  curl_easy_getinfo(t->easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
  if (r.error && proxyStatus == 407) {
    r.error = Error(kHttpErrorDomain, kAuthentication, QStringLiteral("The proxy refused the password"));
    r.error.userInfo.insert(QStringLiteral("ProxyStatus"), 407);
    if (!t->proxyUsed.user.isEmpty()) forgetProxySignIn(t->proxyUsed);
  } else if (!t->proxyUsed.user.isEmpty() && r.status == 407) {
    forgetProxySignIn(t->proxyUsed);  // a plain-http request's refusal
  } else if (!r.error && !t->proxyUsed.user.isEmpty() && r.status > 0) {
    const ProxySessionStore::Entry accepted{t->proxyUsed.host, t->proxyUsed.port, t->proxyUsed.user, t->proxyUsed.password};
    ProxySessionStore::store(accepted);
    ProxyKeychain::save(accepted);
  }
  endFiles(*t, r);
  if (!r.error && t->spec.onProgress) {
    // The last report says what moved in all, after any report of the interval before.
    curl_off_t down = 0;
    curl_easy_getinfo(t->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    t->progress.sent = r.bytesSent;
    t->progress.received = qint64(down) + t->resumeFrom;
    if (t->progress.receiveTotal == 0) t->progress.receiveTotal = t->progress.received;
    if (t->progress.sendTotal == 0) t->progress.sendTotal = t->progress.sent;
    t->postProgress();
  }
  // The result comes after every report of the request, on the same queue.
  if (t->progressQueue && !t->spec.callbackQueue) t->spec.callbackQueue = t->progressQueue;
  if (r.error) {
    // Nothing of a failed answer is used: a cut body is not a shorter success.
    r.bodyMayHaveReachedServer = r.bytesSent > 0 || (!t->spec.body.isEmpty() && r.status == 0 && sent > 0) ||
                                 (t->bodyAllOut && !t->answered);
    r.body.clear();
  }
  t->own.giveBack();
  t->call->complete(std::move(r), t->spec);
  running_--;
}

namespace {

// Only what cannot change the server twice is sent again after a time-out.
bool mayRepeat(const HttpRequestSpec& spec) {
  const QByteArray method = spec.method.toUpper();
  return spec.repeatable || ((method == "GET" || method == "HEAD") && spec.body.isEmpty() && spec.bodyFile.isEmpty());
}

}  // namespace

// The next start takes the transfer's place: a handle of its own (the multi handle's pool still
// gives it a kept connection), the same call and counts; a redirect keeps the deadline, a start
// after a time-out gets one of its own.
bool HttpEngine::restart(Transfer* t, HttpRequestSpec next, bool redirect) {
  CURLM* multi = static_cast<CURLM*>(multi_);
  auto n = std::make_unique<Transfer>();
  const bool dropsMadeFile = t->spec.removeBodyFile && !t->spec.bodyFile.isEmpty() && next.bodyFile != t->spec.bodyFile;
  n->spec = std::move(next);
  n->call = t->call;
  n->proxies = t->proxies;
  n->throttle = t->throttle;
  n->lastByte = Clock::now();
  n->deadline = redirect ? t->deadline : n->lastByte + n->spec.effectiveDeadline();
  n->redirects = t->redirects + (redirect ? 1 : 0);
  n->retries = t->retries + (redirect ? 0 : 1);
  long connects = 0;
  curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects);
  n->priorConnections = t->priorConnections + connects + t->own.newConnections;
  n->progressQueue = t->progressQueue;
  n->lastPosted = t->lastPosted;
  curl_multi_remove_handle(multi, t->easy);
  if (t->bodyIn) {
    std::fclose(t->bodyIn);
    t->bodyIn = nullptr;
  }
  if (t->download) {
    // The ".part" is the next request's to continue or start again; a redirect wrote nothing to it.
    std::fclose(t->download);
    t->download = nullptr;
  }
  t->own.giveBack();
  if (Error bad = configure(*n, ntlmConnections_.get())) {
    t->redirectError = bad;
    return false;
  }
  if (dropsMadeFile) QFile::remove(t->spec.bodyFile);
  curl_multi_add_handle(multi, n->easy);
  std::lock_guard lock(mutex_);
  for (auto& a : active_)
    if (a.get() == t) {
      a = std::move(n);
      break;
    }
  return true;
}

void HttpEngine::collect() {
  CURLMsg* message = nullptr;
  int left = 0;
  while ((message = curl_multi_info_read(static_cast<CURLM*>(multi_), &left))) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    const int code = message->data.result;
    if (code == CURLE_OK && t->reason == EndReason::Curl && t->own.stage != OwnAuth::Stage::Off) {
      CURLM* multi = static_cast<CURLM*>(multi_);
      curl_multi_remove_handle(multi, t->easy);
      if (armNextLeg(*t)) {
        curl_multi_add_handle(multi, t->easy);
        continue;
      }
    }
    if (code == CURLE_OK && t->reason == EndReason::Curl && t->spec.followRedirects) {
      RedirectStep step = redirectFor(t->spec, t->result.status, t->result.header("Location"), t->redirects);
      if (step.kind == RedirectStep::Kind::Follow && restart(t, std::move(step.next), true)) continue;
      if (step.kind == RedirectStep::Kind::Fail) t->redirectError = step.error;
    }
    finish(t, code, QString::fromUtf8(t->errorBuffer));
    std::lock_guard lock(mutex_);
    std::erase_if(active_, [t](const auto& a) { return a.get() == t; });
  }
}

void HttpEngine::resumeThrottled() {
  if (!options_.throttle) return;
  int paused = 0;
  std::vector<Transfer*> go;
  {
    std::lock_guard lock(mutex_);
    for (auto& t : active_) {
      if (!t->paused) continue;
      t->touch();  // waiting for the budget is not a stall
      if (options_.throttle->mustWaitBefore(1)) ++paused;
      else go.push_back(t.get());
    }
  }
  for (Transfer* t : go) {
    t->paused = false;
    curl_easy_pause(t->easy, CURLPAUSE_CONT);
  }
  paused_ = paused;
}

void HttpEngine::checkGuards() {
  const auto now = Clock::now();
  std::vector<Transfer*> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto& t : active_) {
      if (t->call->cancelRequested()) t->reason = EndReason::Cancelled;
      else if (now - t->lastByte > t->spec.stallLimit) t->reason = EndReason::Stalled;
      else if (now > t->deadline) t->reason = EndReason::Deadline;
      else continue;
      ended.push_back(t.get());
    }
  }
  for (Transfer* t : ended) {
    if (t->reason == EndReason::Stalled && t->retries < t->spec.retriesOnTimeout && mayRepeat(t->spec)) {
      t->reason = EndReason::Curl;
      if (restart(t, t->spec, false)) continue;
      t->reason = EndReason::Stalled;
    }
    finish(t, CURLE_OK, {});
    std::lock_guard lock(mutex_);
    std::erase_if(active_, [t](const auto& a) { return a.get() == t; });
  }
}

bool HttpEngine::turn(const HttpCall* mine) {
  CURLM* multi = static_cast<CURLM*>(multi_);
  admit();
  int still = 0;
  curl_multi_perform(multi, &still);
  collect();
  checkGuards();
  resumeThrottled();
  if (stopping_ || (mine && mine->finished())) return false;
  // Woken at once by a start or a cancel; the tick bounds how late a stall or deadline is seen.
  // A transfer waiting for the budget is looked at often, so it goes on close to its time.
  // A request waiting for a place that one just ended made goes in at once.
  bool admissible = false;
  {
    std::lock_guard lock(mutex_);
    if (!mine && inbox_.empty() && active_.empty()) return false;
    admissible = !inbox_.empty() && int(active_.size()) < options_.maxInFlight;
  }
  const int wait = admissible ? 0 : paused_ > 0 ? 10 : int(options_.tick.count());
  curl_multi_poll(multi, nullptr, 0, wait, nullptr);
  return true;
}

void HttpEngine::loop() {
  for (;;) {
    {
      // Nothing open, or a caller of run() drives: the thread sleeps until there is work for it.
      std::unique_lock lock(mutex_);
      idle_.wait(lock, [this] { return !driving_ && (stopping_ || !inbox_.empty() || !active_.empty()); });
      driving_ = true;  // for good once stopping: no caller drives after the end
      if (stopping_) break;
    }
    while (turn(nullptr)) {
    }
    std::lock_guard lock(mutex_);
    if (stopping_) break;
    driving_ = false;
  }
  std::deque<std::unique_ptr<Transfer>> open;
  {
    std::lock_guard lock(mutex_);
    for (auto& t : active_) open.push_back(std::move(t));
    active_.clear();
    for (auto& t : inbox_) open.push_back(std::move(t));
    inbox_.clear();
  }
  for (auto& t : open) {
    t->reason = EndReason::Shutdown;
    finish(t.get(), CURLE_OK, {});
  }
}

}  // namespace skylark::http
