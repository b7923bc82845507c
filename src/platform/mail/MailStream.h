// The network link under every protocol session: TCP and TLS done by us, handed to libetpan as
// a mailstream with our own low driver, so that time-outs, cancel, certificate checks and the
// protocol log are ours and not libetpan's.
//
// How a session uses it (one MailStream per session, made with MailStream::create()):
//   MailEndpoint ep{host, port, connectionType, timeoutSeconds, checkCertificate};
//   mailstream* s = nullptr;
//   Error e = link->open(ep, &s);          // TCP; TLS too for kConnectionTypeTLS, verified
//   mailpop3_connect(pop3, s);             // libetpan owns s from here (quit/free closes it)
//   ... after the server accepted STLS / STARTTLS:
//   e = link->startTls(s, ep);             // handshake on the same socket, verified
//   { MailStream::PrivateScope p(*link);   // everything written inside is logged as type 2
//     mailpop3_pass(pop3, password); }
//   a libetpan call failed with a stream error: link->failure() says why (timeout, cancelled,
//   closed by the server) or is empty.
//   link->cancel() from any thread makes a blocked read or write fail now and every later one
//   until link->resetCancel(); link->interrupt() only wakes waitForData() (IMAP IDLE), and is
//   kept when it comes before the wait.
//   Parse-error records of libetpan: install a logger that calls MailStream::forwardLibraryRecord
//   with the link as context (mailpop3_set_logger / mailsmtp_set_logger / mailimap_set_logger);
//   it passes on type 3 only: every other record is logged by the driver with the right privacy.
#pragma once

#include <libetpan/libetpan.h>

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Error.h"
#include "platform/mail/ConnectionLogger.h"

namespace skylark {

// How much one command's answer may read from the server, for every session: a hostile or broken
// server cannot make the client buffer without end. Bodies and whole messages get the larger one.
inline constexpr size_t kMailReadLimit = size_t(64) << 20;
inline constexpr size_t kMailBodyReadLimit = size_t(512) << 20;

// Connection types as the settings give them.
constexpr int kConnectionTypeClear = 1;
constexpr int kConnectionTypeStartTLS = 2;
constexpr int kConnectionTypeTLS = 4;

struct MailEndpoint {
  QString host;
  unsigned port = 0;
  int connectionType = kConnectionTypeClear;
  int timeoutSeconds = 30;       // connect, handshake and every read or write; 0 or less: 30
  bool checkCertificate = true;  // false accepts an invalid certificate (the per-account switch)
};

class MailStream : public std::enable_shared_from_this<MailStream> {
 public:
  static std::shared_ptr<MailStream> create();
  ~MailStream();
  MailStream(const MailStream&) = delete;
  MailStream& operator=(const MailStream&) = delete;

  void setLogger(void* sender, ConnectionLogger logger);

  Error open(const MailEndpoint& endpoint, mailstream** out);
  Error startTls(mailstream* stream, const MailEndpoint& endpoint);
  static bool isEncrypted(mailstream* stream);

  // Credentials in flight: while one of these lives every chunk written is sent-private.
  class PrivateScope {
   public:
    explicit PrivateScope(MailStream& s) : stream_(s) { ++stream_.privateDepth_; }
    ~PrivateScope() { --stream_.privateDepth_; }
    PrivateScope(const PrivateScope&) = delete;
    PrivateScope& operator=(const PrivateScope&) = delete;

   private:
    MailStream& stream_;
  };

  void cancel();
  void resetCancel();
  bool isCancelled() const { return cancelled_.load(); }

  enum class WaitResult { Data, Interrupted, Timeout, Error };
  WaitResult waitForData(mailstream* stream, int timeoutMs);
  void interrupt();

  // Called on the writing thread after each chunk really went out (upload progress); set and
  // cleared by the thread that runs the operation.
  using WriteObserver = std::function<void(const char* data, size_t size)>;
  void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }
  void observeWrite(const char* data, size_t size) {
    ++writes_;
    if (writeObserver_) writeObserver_(data, size);
  }
  // Called on the writing thread before each chunk goes out; false keeps the chunk back (nothing
  // of it is written) and fails the write as cancelled. Set and cleared like the observer.
  using WriteGate = std::function<bool(const char* data, size_t size)>;
  void setWriteGate(WriteGate gate) { writeGate_ = std::move(gate); }
  bool passWrite(const char* data, size_t size) { return !writeGate_ || writeGate_(data, size); }
  // How many writes went out on the link so far: a command sent after a count was taken shows
  // as a different count.
  uint64_t writeCount() const { return writes_; }

  // A new command: its failure cleared and its read budget set (0: no limit). Past the budget a
  // read fails with MailErrorParse and readBudgetExceeded() tells so.
  void beginCommand(size_t readLimit = kMailReadLimit);
  bool readBudgetExceeded() const { return budgetExceeded_; }

  // The name TLS gives the server (SNI) and verifies: an internationalised host name as its
  // A-label ("xn--..."); empty for an IP address, which is never sent.
  static QByteArray tlsServerName(const QString& host);

  // Why the last read, write or connect failed; empty when libetpan failed on its own.
  Error failure() const;
  void clearFailure();

  // A libetpan log record (context = MailStream*): only parse errors are passed on.
  static void forwardLibraryRecord(int etpanLogType, const char* data, size_t size, void* context);

  // Internal to the driver: record a failure, log a chunk, the cancel descriptor.
  void recordFailure(const Error& e);
  void log(int type, const char* data, size_t size);
  int cancelFd() const { return cancelFd_; }
  bool writingPrivate() const { return privateDepth_.load() > 0; }
  // How many of count bytes the budget lets the next read take; 0 when it is spent (and marked so).
  size_t readAllowance(size_t count);
  void countRead(size_t count) { readUsed_ += count; }

 private:
  MailStream();

  int cancelFd_ = -1;
  int interruptFd_ = -1;
  std::atomic<bool> cancelled_{false};
  std::atomic<int> privateDepth_{0};
  mutable std::mutex mutex_;
  void* sender_ = nullptr;
  ConnectionLogger logger_;
  WriteObserver writeObserver_;
  WriteGate writeGate_;
  uint64_t writes_ = 0;
  Error failure_;
  // The read budget is used only by the thread that runs the command.
  size_t readLimit_ = kMailReadLimit;
  size_t readUsed_ = 0;
  bool budgetExceeded_ = false;
};

// SIGPIPE off for the whole process: a server closing its socket must not end the program.
void ignoreSigPipeOnce();

}  // namespace skylark
