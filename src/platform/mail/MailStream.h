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

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/BrokenPipe.h"
#include "platform/foundation/Error.h"
#include "platform/mail/ConnectionLogger.h"

namespace skylark {

// How much one command's answer may read from the server, for every session: a hostile or broken
// server cannot make the client buffer without end. Bodies and whole messages get the larger one.
inline constexpr size_t kMailReadLimit = size_t(64) << 20;
inline constexpr size_t kMailBodyReadLimit = size_t(512) << 20;

// A server that trickles its answer is given up: while a command waits for its answer, less
// than kMailStallBytes in any kMailStallWindowMs ends it with "The server stopped answering",
// however often each single read is fed before its time-out.
inline constexpr int kMailStallWindowMs = 60 * 1000;
inline constexpr size_t kMailStallBytes = 1024;
// The answer to a message's data (SMTP's reply to the terminator) may come late: a server that
// scans a large message before it takes it has 10 minutes (RFC 5321, 4.5.3.2.6).
inline constexpr int kMailFinalReplyWaitMs = 10 * 60 * 1000;
// POP's QUIT after deletions: the server removes the messages before it answers, which a long
// series makes slow; past this the deletions' outcome is unknown and the next listing says it.
inline constexpr int kMailQuitAfterDeletionsWaitMs = 2 * 60 * 1000;
// A goodbye (LOGOUT, QUIT) on a healthy link waits this long at most for its answer.
inline constexpr int kMailGoodbyeWaitMs = 2000;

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
  int timeoutMs = 0;             // when above 0, the read time-out in milliseconds (tests)
  int stallWindowMs = kMailStallWindowMs;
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
  // The scope keeps the stream alive: a failed log-in may free the session's link inside it.
  class PrivateScope {
   public:
    explicit PrivateScope(MailStream& s) : stream_(s.shared_from_this()) { ++stream_->privateDepth_; }
    ~PrivateScope() { --stream_->privateDepth_; }
    PrivateScope(const PrivateScope&) = delete;
    PrivateScope& operator=(const PrivateScope&) = delete;

   private:
    std::shared_ptr<MailStream> stream_;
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
  // read fails with MailErrorParse and readBudgetExceeded() tells so. The stall rule (above) is
  // armed anew; IMAP's IDLE, which waits by its own rule, passes false.
  void beginCommand(size_t readLimit = kMailReadLimit, bool stallRule = true);
  bool readBudgetExceeded() const { return budgetExceeded_; }
  // Until the next beginCommand no wait lasts longer than this (a goodbye's answer).
  void limitWaits(int milliseconds) { waitCapMs_ = milliseconds; }
  // Until the server's first bytes (or the next beginCommand) a wait for them (never one for the
  // socket to take ours) lasts up to this long from the last write, whatever the read time-out
  // and the stall window say: the final reply's rule. The rest of the answer keeps the usual
  // rules, and the read budget stays.
  void awaitAnswerFor(int milliseconds) { answerWaitMs_ = milliseconds; }

  // Bytes that come in are shown to the inspector before the session's parser reads them; an
  // error it answers fails the read (the IMAP nesting guard). Set by the thread that runs commands.
  using ReadInspector = std::function<Error(const char* data, size_t size)>;
  void setReadInspector(ReadInspector inspector) { inspector_ = std::move(inspector); }
  // Strict turns (POP, SMTP): a server speaks only when asked, so bytes already waiting when a
  // command goes out mean its answers are out of step; the write fails and nothing is sent.
  void setStrictTurns(bool strict) { strictTurns_ = strict; }
  // Until TLS is up only lines starting with one of these commands are written (after the tag
  // when tagged); anything else fails before it leaves. Empty: no gate.
  void setClearTextCommands(QList<QByteArray> commands, bool tagged);
  // Data waits on the link that nobody asked for (libetpan's buffer, TLS's, or the socket).
  static bool hasPendingInput(mailstream* stream);
  // For a benchmark's anchor only: every guard above off (the stall rule, the inspector, the
  // clear-text gate, strict turns), process-wide.
  static void setGuardsForMeasurement(bool on);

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
  // The stall rule's bookkeeping (driver side): how long a wait may last from now, and the
  // bytes that moved. A write starts the window anew: the answer it asks for is due from then.
  int waitBudgetMs(int timeoutMs, bool* stalled, bool reading = true) const;
  void noteReceived(size_t count);
  void noteSent();
  void setStallWindow(int ms) { stallWindowMs_ = ms > 0 ? ms : kMailStallWindowMs; }
  Error inspect(const char* data, size_t size) { return inspector_ ? inspector_(data, size) : Error(); }
  bool strictTurns() const { return strictTurns_; }
  // False when the gate holds this chunk back (TLS not up, a line not among the commands).
  bool clearTextAllows(const char* data, size_t size);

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
  int waitCapMs_ = 0;
  int answerWaitMs_ = 0;
  bool stallRule_ = true;
  int stallWindowMs_ = kMailStallWindowMs;
  int64_t windowStartMs_ = 0;
  size_t windowBytes_ = 0;
  ReadInspector inspector_;
  bool strictTurns_ = false;
  QList<QByteArray> clearTextCommands_;
  bool clearTextTagged_ = false;
  QByteArray clearTextLine_;  // the start of a line not yet ended, for the gate
};

}  // namespace skylark
