// Socket, TLS and the libetpan low driver of the mail sessions.
#include "platform/mail/MailStream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/mail/MailError.h"
#include "platform/mail/TlsVerifier.h"

namespace skylark {

namespace {

// Carries the bytes between libetpan and the server, in clear or under TLS, and applies the
// sessions' limits on the way. open connects a Link and hands it to libetpan as a low driver; from
// then on driverRead and driverWrite ask the MailStream about sizes, allowed commands and turns
// before or after the Link moves the bytes. Waits happen in poll, with a budget the MailStream
// works out. The first failure is kept there until beginCommand or open clears it, and a cancel
// stays in force until resetCancel.
int effectiveTimeoutMs(const MailEndpoint& ep) {
  if (ep.timeoutMs > 0) return ep.timeoutMs;
  return (ep.timeoutSeconds > 0 ? ep.timeoutSeconds : 30) * 1000;
}

// A steady clock, so that setting the system time neither stretches nor ends a wait.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The benchmark's anchor turns the guards off for one measurement; the program never does.
std::atomic<bool> guardsOn{true};

// Expects a non-blocking eventfd: the first read sets its counter to zero and the next one fails,
// which ends the loop.
void drain(int fd) {
  uint64_t v;
  while (::read(fd, &v, sizeof v) > 0) {
  }
}

// One connection: the socket, its TLS session when there is one, and the session's MailStream.
struct Link {
  // Keeps the MailStream alive for as long as libetpan holds the stream.
  std::shared_ptr<MailStream> owner;
  mailstream* stream = nullptr;  // set once libetpan's stream exists
  int fd = -1;
  int timeoutMs = 30000;
  QString host;
  gnutls_session_t tls = nullptr;
  // The TLS session uses these, so they have to outlive it; the destructor's closeNow ends the
  // session before the members go.
  std::shared_ptr<TlsVerifier::Credentials> credentials;
  bool broken = false;  // no close_notify on a link that already failed
  bool wroteSinceRead = false;  // a write after a read begins the client's turn

  ~Link() { closeNow(); }

  // May run twice, from driverClose and again from the destructor: the cleared tls and fd leave
  // the second run nothing to do. The goodbye comes first because it still needs the open socket.
  void closeNow() {
    if (tls) {
      if (!broken && fd >= 0) {
        // close_notify is a courtesy: never wait on a peer that does not read.
        timeoutMs = 1000;
        gnutls_bye(tls, GNUTLS_SHUT_WR);
      }
      gnutls_deinit(tls);
      tls = nullptr;
    }
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  void fail(int code, const QString& text) {
    broken = true;
    owner->recordFailure(makeMailError(code, text));
  }
  // A failure whose text says it all, without the code's fixed words before it.
  void failSaying(int code, const QString& text) {
    broken = true;
    owner->recordFailure(mailErrorSaying(code, text));
  }

  // Waits until the socket is ready for events; false (failure recorded) on time-out or cancel.
  bool waitFor(short events) {
    for (;;) {
      bool stalled = false;
      // Worked out again after an interrupted poll, so the stall window goes on counting from its
      // start.
      const int budget = owner->waitBudgetMs(timeoutMs, &stalled, (events & POLLIN) != 0);
      pollfd fds[2] = {{fd, events, 0}, {owner->cancelFd(), POLLIN, 0}};
      const int r = ::poll(fds, 2, budget);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        fail(MailErrorConnection, QString::fromLocal8Bit(strerror(errno)));
        return false;
      }
      if (r == 0) {
        // Both cases carry MailErrorTimeout and differ in their text. The seconds are rounded up,
        // so 1500 ms is told as 2.
        if (stalled) failSaying(MailErrorTimeout, mailTextStalled());
        else fail(MailErrorTimeout, QStringLiteral("No answer from %1 within %2 seconds.").arg(host).arg((budget + 999) / 1000));
        return false;
      }
      // Looked at before the socket, so a cancel wins over data that is ready. The eventfd is not
      // emptied here, and later waits end too until resetCancel.
      if (fds[1].revents) {
        fail(MailErrorCancelled, {});
        return false;
      }
      // An error or hang-up on the socket also counts as ready; the call that follows the wait
      // finds out what happened.
      return true;
    }
  }

  // Tries the socket first and waits only when it is empty. The cancel flag is asked up front
  // because a steady flow of data might never reach the poll.
  ssize_t rawRecv(void* buf, size_t n) {
    if (owner->isCancelled()) {
      fail(MailErrorCancelled, {});
      return -1;
    }
    for (;;) {
      const ssize_t r = ::recv(fd, buf, n, 0);
      if (r > 0) {
        // Counts raw bytes, so under TLS the handshake and the record overhead also show that the
        // server is alive.
        owner->noteReceived(size_t(r));
        return r;
      }
      // An end of the stream is made a failure, so callers get bytes or -1 and need no case for 0.
      if (r == 0) {
        fail(MailErrorConnection, QStringLiteral("%1 closed the connection.").arg(host));
        return -1;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        fail(MailErrorConnection, QString::fromLocal8Bit(strerror(errno)));
        return -1;
      }
      if (!waitFor(POLLIN)) return -1;
    }
  }

  // May take less than n; write loops until the rest has gone.
  ssize_t rawSend(const void* buf, size_t n) {
    if (owner->isCancelled()) {
      fail(MailErrorCancelled, {});
      return -1;
    }
    for (;;) {
      const ssize_t r = ::send(fd, buf, n, MSG_NOSIGNAL);
      if (r >= 0) {
        // Each piece the socket takes starts the stall window again, so a long upload that moves
        // on is not called stalled.
        owner->noteSent();
        return r;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        fail(MailErrorConnection, errno == EPIPE || errno == ECONNRESET
                                      ? QStringLiteral("%1 closed the connection.").arg(host)
                                      : QString::fromLocal8Bit(strerror(errno)));
        return -1;
      }
      if (!waitFor(POLLOUT)) return -1;
    }
  }

  static ssize_t tlsPull(gnutls_transport_ptr_t p, void* buf, size_t n) {
    auto* link = static_cast<Link*>(p);
    const ssize_t r = link->rawRecv(buf, n);
    // Tells GnuTLS that this is final. A leftover EAGAIN in errno could otherwise be read as a
    // reason to try again.
    if (r < 0) gnutls_transport_set_errno(link->tls, EIO);
    return r;
  }
  static ssize_t tlsPush(gnutls_transport_ptr_t p, const void* buf, size_t n) {
    auto* link = static_cast<Link*>(p);
    const ssize_t r = link->rawSend(buf, n);
    if (r < 0) gnutls_transport_set_errno(link->tls, EIO);
    return r;
  }

  // Used for TLS from the start and for STARTTLS alike. GnuTLS keeps the address of this Link for
  // its callbacks, so the Link must not move afterwards.
  Error handshake(const MailEndpoint& endpoint) {
    credentials = TlsVerifier::credentials();
    if (!credentials->handle) return makeMailError(MailErrorTLSNotAvailable, QStringLiteral("No TLS credentials."));
    if (gnutls_init(&tls, GNUTLS_CLIENT) != GNUTLS_E_SUCCESS) {
      tls = nullptr;
      return makeMailError(MailErrorTLSNotAvailable);
    }
    gnutls_set_default_priority(tls);
    gnutls_credentials_set(tls, GNUTLS_CRD_CERTIFICATE, credentials->handle);
    // Certificates and SNI know internationalised names only as A-labels.
    const QByteArray name = MailStream::tlsServerName(endpoint.host);
    // The name is empty for an IP address, and then no server name is sent.
    if (!name.isEmpty()) gnutls_server_name_set(tls, GNUTLS_NAME_DNS, name.constData(), size_t(name.size()));
    gnutls_transport_set_ptr(tls, this);
    gnutls_transport_set_pull_function(tls, tlsPull);
    gnutls_transport_set_push_function(tls, tlsPush);
    int r;
    // Results that are not fatal, such as a warning alert, let the handshake go on.
    do {
      r = gnutls_handshake(tls);
    } while (r < 0 && !gnutls_error_is_fatal(r));
    if (r < 0) {
      broken = true;
      // A time-out, cancel or broken socket recorded below says more than the general error GnuTLS
      // makes of it.
      if (Error why = owner->failure()) return why;
      return makeMailError(MailErrorTLSNotAvailable, QStringLiteral("TLS handshake with %1 failed: %2")
                                                         .arg(endpoint.host, QString::fromUtf8(gnutls_strerror(r))));
    }
    // The peer's certificates are known only once the handshake is done, so the check stands here,
    // before any mail command uses the link.
    if (endpoint.checkCertificate) {
      if (Error e = TlsVerifier::verifyPeer(tls, endpoint.host)) return e;
    }
    return Error::none();
  }

  ssize_t read(void* buf, size_t count) {
    if (!tls) return rawRecv(buf, count);
    for (;;) {
      const ssize_t r = gnutls_record_recv(tls, buf, count);
      if (r > 0) return r;
      if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED) continue;
      // Zero is the peer's orderly end of TLS; it is reported like a closed socket.
      if (r == 0) fail(MailErrorConnection, QStringLiteral("%1 closed the connection.").arg(host));
      else if (!owner->failure()) fail(MailErrorConnection, QString::fromUtf8(gnutls_strerror(static_cast<int>(r))));
      broken = true;
      return -1;
    }
  }

  // Answers with the full count or -1, so a partly sent buffer is never reported as a success.
  ssize_t write(const void* buf, size_t count) {
    const char* p = static_cast<const char*>(buf);
    size_t left = count;
    while (left > 0) {
      ssize_t r;
      if (tls) {
        r = gnutls_record_send(tls, p, left);
        // GnuTLS wants an interrupted send repeated with the same data; p and left have not moved
        // yet.
        if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED) continue;
        if (r < 0 && !owner->failure()) fail(MailErrorConnection, QString::fromUtf8(gnutls_strerror(static_cast<int>(r))));
      } else {
        r = rawSend(p, left);
      }
      if (r < 0) {
        broken = true;
        return -1;
      }
      p += r;
      left -= static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(count);
  }
};

Link* linkOf(mailstream_low* low);

ssize_t driverRead(mailstream_low* low, void* buf, size_t count) {
  Link* link = linkOf(low);
  const size_t allowed = link->owner->readAllowance(count);
  // A spent budget ends the link as a failure instead of giving libetpan a short answer that it
  // might take for a whole one.
  if (allowed == 0) {
    link->fail(MailErrorParse, QStringLiteral("The server's answer is larger than allowed."));
    link->owner->log(ConnectionLogTypeErrorReceived, nullptr, 0);
    return -1;
  }
  const ssize_t r = link->read(buf, allowed);
  if (r > 0) link->owner->countRead(size_t(r));
  if (r > 0) link->wroteSinceRead = false;
  if (r > 0 && guardsOn.load(std::memory_order_relaxed)) {
    // The inspection comes before libetpan sees the bytes, so a refused answer is not parsed. It
    // is logged first to show what was refused.
    if (Error refused = link->owner->inspect(static_cast<const char*>(buf), size_t(r))) {
      link->owner->log(ConnectionLogTypeReceived, static_cast<const char*>(buf), static_cast<size_t>(r));
      link->broken = true;
      link->owner->recordFailure(refused);
      link->owner->log(ConnectionLogTypeErrorReceived, nullptr, 0);
      return -1;
    }
  }
  if (r > 0) link->owner->log(ConnectionLogTypeReceived, static_cast<const char*>(buf), static_cast<size_t>(r));
  else link->owner->log(ConnectionLogTypeErrorReceived, nullptr, 0);
  return r;
}

// The checks run in a fixed order: clear-text rule, turn, the sender's gate, then the write. Each
// refusal records its cause and returns before a byte goes out.
ssize_t driverWrite(mailstream_low* low, const void* buf, size_t count) {
  Link* link = linkOf(low);
  // libetpan clears low->privacy for the lines it knows to hold secrets; the session's scope
  // covers the rest of an authentication exchange (the SASL continuation lines).
  const bool secret = low->privacy == 0 || link->owner->writingPrivate();
  if (guardsOn.load(std::memory_order_relaxed)) {
    // The one place every command passes: nothing but the hand-shake before TLS where TLS was
    // asked, and nothing at all while answers nobody asked for wait.
    if (!link->tls && !link->owner->clearTextAllows(static_cast<const char*>(buf), count)) {
      link->failSaying(MailErrorTLSNotAvailable, mailTextClearTextRefused());
      link->owner->log(ConnectionLogTypeErrorSent, nullptr, 0);
      return -1;
    }
    // The socket is asked when a turn begins and before a message's terminator; between them a
    // look at what is buffered is enough (and free), so an upload costs no call per chunk.
    const char* bytes = static_cast<const char*>(buf);
    // Must be read before the flag is set below, or no write would ever count as the first of its
    // turn.
    const bool turnBegins = !link->wroteSinceRead;
    // A text line that ends in a full stop matches as well, which merely costs one more look at
    // the socket.
    const bool terminator = count >= 3 && std::memcmp(bytes + count - 3, ".\r\n", 3) == 0;
    link->wroteSinceRead = true;
    if (link->owner->strictTurns() &&
        (turnBegins || terminator ? MailStream::hasPendingInput(link->stream)
                                  : link->stream && link->stream->read_buffer_len > 0)) {
      link->failSaying(MailErrorParse, mailTextOutOfStep());
      link->owner->log(ConnectionLogTypeErrorSent, nullptr, 0);
      return -1;
    }
  }
  // The sender's own gate (a cancel, the commit record before a message's terminator).
  if (!link->owner->passWrite(static_cast<const char*>(buf), count)) {
    link->fail(MailErrorCancelled, QString());
    link->owner->log(ConnectionLogTypeErrorSent, nullptr, 0);
    return -1;
  }
  const ssize_t r = link->write(buf, count);
  if (r < 0) link->owner->log(ConnectionLogTypeErrorSent, nullptr, 0);
  else {
    link->owner->log(secret ? ConnectionLogTypeSentPrivate : ConnectionLogTypeSent, static_cast<const char*>(buf), count);
    // Told only after the whole buffer went out, so an observer does not count a failed write.
    link->owner->observeWrite(static_cast<const char*>(buf), count);
  }
  return r;
}

// Closes the connection but keeps the Link, which libetpan may still ask for its descriptor;
// driverFree deletes it.
int driverClose(mailstream_low* low) {
  linkOf(low)->closeNow();
  return 0;
}

int driverGetFd(mailstream_low* low) { return linkOf(low)->fd; }

void driverFree(mailstream_low* low) {
  delete linkOf(low);
  free(low);
}

void driverCancel(mailstream_low* low) { linkOf(low)->owner->cancel(); }

// No libetpan cancel object exists for this driver; waits are ended through the MailStream's own
// eventfd.
struct mailstream_cancel* driverGetCancel(mailstream_low*) { return nullptr; }

// The certificates belong to the TLS session, so each is copied into a string of its own and the
// chain can outlive the connection. A link in clear has none.
carray* driverCertificateChain(mailstream_low* low) {
  Link* link = linkOf(low);
  if (!link->tls) return nullptr;
  unsigned int count = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(link->tls, &count);
  if (!certs || count == 0) return nullptr;
  carray* chain = carray_new(count);
  for (unsigned int i = 0; i < count; ++i) {
    MMAPString* der = mmap_string_new_len(reinterpret_cast<const char*>(certs[i].data), certs[i].size);
    carray_add(chain, der, nullptr);
  }
  return chain;
}

// libetpan reads this table by position, so the order is that of its struct. Its address also
// marks our streams for linkOfStream.
mailstream_low_driver linkDriver = {
    driverRead, driverWrite, driverClose, driverGetFd, driverFree, driverCancel, driverGetCancel,
    driverCertificateChain, nullptr, nullptr, nullptr,
};

Link* linkOf(mailstream_low* low) { return static_cast<Link*>(low->data); }

// Another driver's data would be no Link, so the driver's address is compared before the cast.
Link* linkOfStream(mailstream* stream) {
  if (!stream) return nullptr;
  mailstream_low* low = mailstream_get_low(stream);
  if (!low || low->driver != &linkDriver) return nullptr;
  return linkOf(low);
}

// Tries the addresses in the resolver's order and keeps the first that connects. On -1 the reason
// is already recorded, which open relies on.
int connectSocket(Link& link, const MailEndpoint& endpoint) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The resolver is given the A-label of an internationalised name, as DNS knows it.
  const QByteArray ace = TlsVerifier::isIpLiteral(endpoint.host) ? QByteArray() : QUrl::toAce(endpoint.host);
  // toAce gives nothing for a name it cannot convert; the name then goes to the resolver as it was
  // typed.
  const QByteArray host = ace.isEmpty() ? endpoint.host.toUtf8() : ace;
  const QByteArray port = QByteArray::number(endpoint.port);
  const int gai = getaddrinfo(host.constData(), port.constData(), &hints, &found);
  if (gai != 0) {
    link.fail(MailErrorConnection, QStringLiteral("%1: %2").arg(endpoint.host, QString::fromLocal8Bit(gai_strerror(gai))));
    return -1;
  }
  QString lastReason;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    // The socket does not block, so the connect can be waited for in waitFor, where the time-out
    // and the cancel apply.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    link.fd = fd;
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r < 0 && errno == EINPROGRESS) {
      if (!link.waitFor(POLLOUT)) {
        ::close(fd);
        link.fd = -1;
        freeaddrinfo(found);
        return -1;  // time-out and cancel end the attempt: the next address would wait as long
      }
      // Writable means only that the attempt has ended. SO_ERROR tells how, and it is put into
      // errno for the reason read below.
      int soError = 0;
      socklen_t len = sizeof soError;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      r = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (r == 0) {
      const int one = 1;
      // Mail commands are short and each waits for its answer, so they should not be held back to
      // fill a packet.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      freeaddrinfo(found);
      link.broken = false;
      return fd;
    }
    // Read before the close, which may change errno. When every address fails, the reason of the
    // last one tried is reported.
    lastReason = QString::fromLocal8Bit(strerror(errno));
    ::close(fd);
    link.fd = -1;
  }
  freeaddrinfo(found);
  link.fail(MailErrorConnection, QStringLiteral("Could not connect to %1 port %2: %3")
                                     .arg(endpoint.host).arg(endpoint.port).arg(lastReason));
  return -1;
}

}  // namespace

// The object has to live in a shared_ptr, because open takes a share of it with shared_from_this.
std::shared_ptr<MailStream> MailStream::create() {
  ignoreSigPipeOnce();
  return std::shared_ptr<MailStream>(new MailStream());
}

MailStream::MailStream() {
  cancelFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  interruptFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MailStream::~MailStream() {
  if (cancelFd_ >= 0) ::close(cancelFd_);
  if (interruptFd_ >= 0) ::close(interruptFd_);
}

void MailStream::setLogger(void* sender, ConnectionLogger logger) {
  std::lock_guard lock(mutex_);
  sender_ = sender;
  logger_ = std::move(logger);
}

// The logger is copied under the lock and called outside it, so a slow one holds up no other
// thread and it may call back into this object.
void MailStream::log(int type, const char* data, size_t size) {
  ConnectionLogger logger;
  void* sender;
  {
    std::lock_guard lock(mutex_);
    if (!logger_) return;
    logger = logger_;
    sender = sender_;
  }
  logger(sender, type, data ? QByteArray(data, static_cast<qsizetype>(size)) : QByteArray());
}

// Passes on parse errors alone, since the drivers log the traffic themselves. context must be the
// MailStream.
void MailStream::forwardLibraryRecord(int etpanLogType, const char* data, size_t size, void* context) {
  if (etpanLogType != MAILSTREAM_LOG_TYPE_ERROR_PARSE || !context) return;
  static_cast<MailStream*>(context)->log(ConnectionLogTypeErrorParse, data, size);
}

void MailStream::recordFailure(const Error& e) {
  std::lock_guard lock(mutex_);
  if (!failure_) failure_ = e;  // the first cause wins: later errors are its consequences
}

Error MailStream::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void MailStream::clearFailure() {
  std::lock_guard lock(mutex_);
  failure_ = Error::none();
}

// To be called before each command: it forgets the last failure and gives a fresh read budget,
// where 0 means no limit. Special waits are dropped too, and noteSent starts the window now, so
// idle time between commands is not held against the server.
void MailStream::beginCommand(size_t readLimit, bool stallRule) {
  clearFailure();
  readLimit_ = readLimit;
  readUsed_ = 0;
  budgetExceeded_ = false;
  waitCapMs_ = 0;
  answerWaitMs_ = 0;
  stallRule_ = stallRule;
  noteSent();
}

// stalled is set in advance and says what it means if this wait runs out. With a time-out of 30000
// ms and a window of 20000 ms begun 5000 ms ago, 15000 ms are left, which is the smaller, so the
// budget is 15000 and stalled is true.
int MailStream::waitBudgetMs(int timeoutMs, bool* stalled, bool reading) const {
  *stalled = false;
  // While a special answer wait is set, reads follow it alone, without the time-out, cap or stall
  // rule. Once overdue it gives 0, and poll returns at once.
  if (reading && answerWaitMs_ > 0) {
    const int64_t left = windowStartMs_ + answerWaitMs_ - nowMs();
    *stalled = true;
    return int(std::clamp<int64_t>(left, 0, answerWaitMs_));
  }
  int budget = timeoutMs;
  if (waitCapMs_ > 0) budget = std::min(budget, waitCapMs_);
  if (stallRule_ && guardsOn.load(std::memory_order_relaxed)) {
    const int64_t left = windowStartMs_ + stallWindowMs_ - nowMs();
    if (left <= budget) {
      *stalled = true;
      budget = int(std::max<int64_t>(left, 0));
    }
  }
  return budget;
}

void MailStream::noteReceived(size_t count) {
  if (answerWaitMs_ > 0) {
    // The answer has begun: the rest of it comes by the stall rule, from its first bytes on.
    answerWaitMs_ = 0;
    windowStartMs_ = nowMs();
    windowBytes_ = 0;
  }
  windowBytes_ += count;
  // Fewer bytes do not start the window again, so a server that lets a byte drop now and then
  // still runs out of time.
  if (windowBytes_ < kMailStallBytes) return;
  windowStartMs_ = nowMs();
  windowBytes_ = 0;
}

void MailStream::noteSent() {
  windowStartMs_ = nowMs();
  windowBytes_ = 0;
}

// The words must be given in upper case, as the line's word is raised before the comparison. A
// half-written line from before is forgotten.
void MailStream::setClearTextCommands(QList<QByteArray> commands, bool tagged) {
  clearTextCommands_ = std::move(commands);
  clearTextTagged_ = tagged;
  clearTextLine_.clear();
}

// With tags, "a1 starttls\r\n" skips to the word after the first space and looks up STARTTLS. A
// command may arrive in pieces: "a1 STA" passes, and the word is judged when its end comes. An
// empty list allows everything.
bool MailStream::clearTextAllows(const char* data, size_t size) {
  if (clearTextCommands_.isEmpty()) return true;
  // Judged by the command word, which comes before anything secret on its line.
  auto allowed = [&](const QByteArray& line, bool complete) {
    qsizetype at = 0;
    if (clearTextTagged_) {
      at = line.indexOf(' ');
      if (at < 0) return !complete;
      ++at;
    }
    qsizetype end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\r') ++end;
    if (end == line.size() && !complete) return true;  // the word is not all here yet
    return clearTextCommands_.contains(line.mid(at, end - at).toUpper());
  };
  QByteArray line = clearTextLine_;
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (!allowed(line, true)) return false;
      line.clear();
    } else if (line.size() < 80) {
      line += c;
    }
  }
  if (!line.isEmpty() && !allowed(line, false)) return false;
  // The unfinished line is kept, so that the next write is judged together with it.
  clearTextLine_ = line;
  return true;
}

// Looks from the inside out: libetpan's buffer, then opened TLS data, then the socket.
bool MailStream::hasPendingInput(mailstream* stream) {
  if (!stream) return false;
  if (stream->read_buffer_len > 0) return true;
  Link* link = linkOfStream(stream);
  if (!link || link->fd < 0) return false;
  // Under TLS only data TLS has already opened counts: the raw socket may hold a session
  // ticket or another record that carries nothing for the session.
  if (link->tls) return gnutls_record_check_pending(link->tls) > 0;
  char c;
  // Peeking leaves the byte for the real read. A closed connection gives 0 and does not count as
  // input.
  return ::recv(link->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void MailStream::setGuardsForMeasurement(bool on) { guardsOn.store(on); }

// With a limit of 100 and 90 used, a request for 64 is cut to 10; the one after that gets 0 and
// sets budgetExceeded_.
size_t MailStream::readAllowance(size_t count) {
  if (readLimit_ == 0) return count;
  if (readUsed_ >= readLimit_) {
    budgetExceeded_ = true;
    return 0;
  }
  return std::min(count, readLimit_ - readUsed_);
}

QByteArray MailStream::tlsServerName(const QString& host) {
  if (host.isEmpty() || TlsVerifier::isIpLiteral(host)) return {};
  const QByteArray ace = QUrl::toAce(host);
  return ace.isEmpty() ? host.toUtf8() : ace;
}

// The flag serves the check before each socket call and the eventfd wakes a poll already waiting.
// The flag is set first, so whoever wakes finds it.
void MailStream::cancel() {
  cancelled_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(cancelFd_, &one, sizeof one);
}

// Without the drain the next wait would end at once as cancelled.
void MailStream::resetCancel() {
  cancelled_ = false;
  drain(cancelFd_);
}

// Ends waitForData and no other wait. One sent before that wait begins is not lost, since the
// eventfd keeps it.
void MailStream::interrupt() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(interruptFd_, &one, sizeof one);
}

MailStream::WaitResult MailStream::waitForData(mailstream* stream, int timeoutMs) {
  Link* link = linkOfStream(stream);
  if (!link || link->fd < 0) return WaitResult::Error;
  // Bytes already taken off the socket would not wake the poll, so the buffers are asked first.
  if (stream->read_buffer_len > 0 || (link->tls && gnutls_record_check_pending(link->tls) > 0)) return WaitResult::Data;
  for (;;) {
    pollfd fds[3] = {{link->fd, POLLIN, 0}, {interruptFd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    const int r = ::poll(fds, 3, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return WaitResult::Error;
    if (r == 0) return WaitResult::Timeout;
    // Cancel goes before interrupt, and interrupt before data. Only the interrupt is used up here.
    if (fds[2].revents) return WaitResult::Error;
    if (fds[1].revents) {
      drain(interruptFd_);
      return WaitResult::Interrupted;
    }
    return WaitResult::Data;
  }
}

Error MailStream::open(const MailEndpoint& endpoint, mailstream** out) {
  *out = nullptr;
  clearFailure();
  if (endpoint.host.isEmpty() || endpoint.port == 0 || endpoint.port > 65535)
    return makeMailError(MailErrorInvalidAccount, QStringLiteral("No server name or port."));
  // Until the release below, each early return closes the socket and the TLS session through this
  // pointer.
  auto link = std::make_unique<Link>();
  link->owner = shared_from_this();
  link->timeoutMs = effectiveTimeoutMs(endpoint);
  setStallWindow(endpoint.stallWindowMs);
  noteSent();  // the greeting is due from the connect on
  link->host = endpoint.host;
  if (connectSocket(*link, endpoint) < 0) return failure();
  if (endpoint.connectionType == kConnectionTypeTLS) {
    if (Error e = link->handshake(endpoint)) return e;
  }
  mailstream_low* low = mailstream_low_new(link.get(), &linkDriver);
  if (!low) return makeMailError(MailErrorConnection, QStringLiteral("Out of memory."));
  // A buffer that takes a good part of a TLS record stream per read, not 8 KB at a time.
  mailstream* stream = mailstream_new(low, size_t(64) << 10);
  if (!stream) {
    // Only the low struct is freed: driverFree would also delete the Link, which the unique_ptr
    // still owns.
    free(low);
    return makeMailError(MailErrorConnection, QStringLiteral("Out of memory."));
  }
  link->stream = stream;
  link.release();  // the low driver frees it with the stream
  *out = stream;
  return Error::none();
}

// To be called once the server has agreed to STARTTLS. libetpan keeps its stream; the Link's reads
// and writes go through TLS as soon as tls is set.
Error MailStream::startTls(mailstream* stream, const MailEndpoint& endpoint) {
  Link* link = linkOfStream(stream);
  if (!link) return makeMailError(MailErrorTLSNotAvailable, QStringLiteral("Not our stream."));
  if (link->tls) return Error::none();
  // Bytes that arrived before the handshake would be read as if they were protected.
  if (hasPendingInput(stream)) {
    link->broken = true;
    return mailErrorSaying(MailErrorTLSNotAvailable, mailTextDataBeforeTls());
  }
  return link->handshake(endpoint);
}

// Null and streams of another driver answer false.
bool MailStream::isEncrypted(mailstream* stream) {
  Link* link = linkOfStream(stream);
  return link && link->tls;
}

}  // namespace skylark
