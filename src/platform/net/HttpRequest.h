// One HTTP request as the engine runs it: what to send, the guards it runs under, the one result
// it ends in, and the handle its owner waits on or cancels from any thread.
#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct sockaddr;

namespace skylark::http {

// Sign-in methods a request may answer a challenge with (a set of bits).
enum AuthMethod : unsigned {
  kAuthNone = 0,
  kAuthBasic = 1u << 0,
  kAuthDigest = 1u << 1,
  kAuthNtlm = 1u << 2,
  kAuthNegotiate = 1u << 3,
  // Over https, NTLM (and Basic, when allowed) answered by our own client, bound to the TLS
  // channel, instead of libcurl's; ignored over plain http.
  kAuthNtlmBound = 1u << 4,
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

inline constexpr qint64 kDefaultBodyCap = 32ll * 1024 * 1024;
inline constexpr std::chrono::milliseconds kDefaultStallLimit = std::chrono::seconds(120);
inline constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(15);
inline constexpr std::chrono::seconds kIdleConnectionAge{60};

struct HttpResult;

// How far a transfer is: bytes of the body sent and of the answer received, against what each
// announced (0 when not known).
struct HttpProgress {
  qint64 sent = 0, sendTotal = 0;
  qint64 received = 0, receiveTotal = 0;
};

struct HttpRequestSpec {
  QUrl url;
  QByteArray method = "GET";
  QByteArray body;  // sent as it is; the same bytes on every leg that carries it
  // The body from this file instead (read as it goes out, from its start on every leg).
  QString bodyFile;
  bool removeBodyFile = false;  // the request made the file: it goes once the request has ended
  // The body goes gzip-compressed ("Content-Encoding: gzip"), compressed once as the request
  // starts (a body file into a file of its own beside it, removed at the end) and sent as such by
  // every leg. Compressing a file reads it whole: start such a request off the main thread.
  bool compressBody = false;
  // Asks for a gzip answer ("Accept-Encoding") and inflates it as it arrives; the answer cap
  // counts the inflated bytes.
  bool allowCompressedResponse = false;
  // A request that changes the server: once its whole body went out on a leg that got no answer,
  // libcurl's silent retry on a fresh connection (after a kept connection died) is refused, and
  // the request ends with an error instead of reaching the server twice.
  bool neverResend = false;
  // Asked once on the network thread, just before the last byte of the body (from its file or
  // from memory) goes out: false sends nothing more and ends the request cancelled (error 4). The
  // server then never has the whole body, so it cannot act on it.
  std::function<bool()> commitGate;
  // The answer's body (of a 2xx answer) goes to this file instead of memory, with no cap: written
  // to "<path>.part" and renamed into place when whole, replacing what was there. A failed write
  // fails the request (error 8) and leaves no file.
  QString downloadDestination;
  // The body of a 200 answer goes to this reader as it arrives (on the network thread, in order)
  // instead of memory, with no cap: the reader bounds what it keeps. False ends the request with a
  // write error (error 8). Answers of another status are kept as usual.
  std::function<bool(const char* data, qsizetype size)> onAnswerBytes;
  // A ".part" an earlier try left is continued with a "Range" (rewritten from the start when the
  // server ignores it); a request that fails other than by a write keeps its ".part" for the next.
  bool allowResume = false;
  Headers headers;
  // Redirecting answers (301, 302, 303, 307 with a "Location") are followed by the engine's rules
  // (HttpRedirect.h) instead of being the result; `rfc2616Redirects` keeps the method and body of
  // a 301 or 302 as of a 307.
  bool followRedirects = false;
  bool rfc2616Redirects = false;
  QString user;
  QString password;
  unsigned authMethods = kAuthNone;  // what a challenge may be answered with
  // No byte moved for this long ends the request (error 2), or starts it again while it has
  // retries left: a GET or HEAD, or a request its owner marks repeatable (nothing else may reach
  // the server twice). A download that may resume continues its ".part" with a "Range".
  std::chrono::milliseconds stallLimit = kDefaultStallLimit;
  int retriesOnTimeout = 0;
  bool repeatable = false;
  // The whole request ends by then (error 2); zero: three stall limits, plus the body's time
  // at 64 KiB/s.
  std::chrono::milliseconds deadline{0};
  qint64 bodyCap = kDefaultBodyCap;  // an answer larger than this fails ("The answer is too large")
  bool keepAlive = true;
  bool freshConnection = false;
  // A kept connection idle for longer than this is not reused by any leg of the request (closed
  // instead); zero: libcurl's own limit.
  std::chrono::seconds maxIdleReuse{0};
  // Certificates are checked against this PEM file (empty: the system's bundle). Turning the
  // check off is honoured for loopback hosts only.
  QString caFile;
  bool verifyCertificate = true;
  QByteArray userAgent;
  // The proxy of this request ("direct", "http://host:port", "socks5://host:port"); empty: the
  // machine's settings. Credentials for it: these, else those in its URL or the settings.
  QString proxy;
  QString proxyUser;
  QString proxyPassword;
  // Asked on the network thread for each address a leg is about to connect to (after the name's
  // look-up, as the socket is made): false connects nowhere and the request ends with a
  // connection failure naming the address. None: every address. Only a direct connection is
  // judged so; give such a request proxy "direct".
  std::function<bool(const sockaddr* address)> allowConnect;
  // Where onFinished runs; none: a serial queue of the request's own.
  std::shared_ptr<DispatchQueue> callbackQueue;
  std::function<void(const HttpResult&)> onFinished;
  // Posted to the callback queue at most every 100 ms while bytes move, and once at the end when
  // the request succeeded; never run on the network thread.
  std::function<void(const HttpProgress&)> onProgress;

  // A request with the same settings to send again or beside this one: the callbacks, the commit
  // gate, the connect filter and the callback queue stay with this one, and so does a body file
  // this request made (the copy sends it, but never removes it).
  HttpRequestSpec copiedSettings() const;

  std::chrono::milliseconds effectiveDeadline() const;
  qint64 bodyLength() const;  // of the body in memory or in its file
};

struct HttpResult {
  Error error;
  int status = 0;
  Headers headers;  // of the last answer (after any challenge)
  QByteArray body;
  unsigned authOffered = kAuthNone;  // the methods the last challenge named
  unsigned authKept = kAuthNone;     // NTLM when the answer came on a connection these credentials signed in before
  long newConnections = 0;           // connections this request opened
  qint64 bytesSent = 0;
  bool bodyMayHaveReachedServer = false;  // bytes of the body went out and no whole answer came
  qint64 resumedFrom = 0;                 // bytes of a ".part" the server continued from
  int redirects = 0;                      // redirects followed
  int retries = 0;                        // starts again after a time-out
  QUrl url;                               // of the last answer
  QByteArray header(const QByteArray& name) const;
};

// The handle of a started request. Thread-safe.
class HttpCall {
 public:
  // The result, once there; a time-out error (code 2) when it did not come within the bound.
  // Never on the main thread while it serves its loop (that is reported as a thread fault).
  HttpResult wait(std::chrono::milliseconds bound);
  bool finished() const;
  // Ends the request with error 4 soon (at once when it has not started); its result still comes.
  void cancel();
  // As cancel, and the callback does not run; wait still answers.
  void clearDelegatesAndCancel();

 private:
  friend class HttpEngine;
  friend struct Transfer;
  explicit HttpCall(std::function<void()> wake) : wake_(std::move(wake)) {}
  // True for the first result only; the callback is posted then.
  bool complete(HttpResult result, const HttpRequestSpec& spec);
  bool cancelRequested() const;

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool cancel_ = false;
  bool detached_ = false;
  HttpResult result_;
};

}  // namespace skylark::http
