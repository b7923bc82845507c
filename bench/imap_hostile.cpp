// What a hostile IMAP server costs the folder check and the body fetch, on the program's own
// code with its real defaults, against its own Dovecot (the test servers' scripts on a port base
// of its own) behind the fault proxy of tests/servers:
//   exists_lie_*: commands one INBOX check sends when every SELECT and NOOP says the folder of six
//     holds 4294967295 messages (limit 20), first into an empty store, then with one new message;
//   body_50mb_*: the peak resident memory above the baseline while one 50 MB message's body is
//     fetched, rendered and stored, over its size (limit 2.5), beside the anchor of the fetch of the
//     raw bytes alone in the same run; body_50mb_html_* the same for an HTML body, and
//     body_50mb_attachment_* for a short text beside an attachment that makes up the rest;
//   body_500mb_*: the peak resident memory above the baseline while a message of 500 MB, past what
//     the store keeps, is asked for alone and in a batch (limit 64 MB: refused at its announcement
//     and read past, never held), and whether the folder's next check then says "1 message is too
//     large to keep";
//   silent_server_*: the account's pass over four folders (the folders poll) against a server that
//     answers its greeting and then nothing, on the operation connections' own time-out and the
//     stall window as shipped, to the account's error (limit 65 s), beside the anchor of one
//     session step against the same server in the same run;
//   account_silent_*, account_trickled_greeting_*, account_trickled_select_*: the account's run
//     through its own connection pool (three operation connections, 60 s each, the stall window
//     as shipped) as its update cycle makes it: the inbox check, the folder list, the all-folders
//     check, five bodies, IDLE and the next check, against a server silent after its greeting
//     (limit 65 s to the account's error), one that trickles its greeting a byte a second, and
//     one that trickles every answer after the log-in, SELECT's first (limit 130 s); with the
//     whole run's time and the longest step after the first stall (limit: no wait).
#include "backends/imap/ImapAccountSync.h"
#include "backends/imap/ImapAttachments.h"
#include "backends/imap/ImapBodyFetch.h"
#include "backends/imap/ImapContentHooks.h"
#include "backends/imap/ImapFolderCheck.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/InternetCheck.h"
#include "accounts/SLQueue.h"
#include "platform/mail/MailError.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "BenchImapAccount.h"
#include "BenchImapServer.h"
#include "accounts/AccountTestSupport.h"
#include "support/ResidentMemory.h"

using namespace skylark;
using namespace skylark::bench;
using skylark::testing::peakResidentBytes;
using skylark::testing::residentBytes;
using skylark::testing::resetPeak;

namespace {

using Clock = skylark::bench::Clock;  // not the pool's clock of the accounts layer

const int kPortBase = benchPortBase(default_ports::kImapHostile);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kUser = "user01";
const char* kPassword = "secret-user01";
constexpr qsizetype kBodyBytes = qsizetype(50) << 20;

std::unique_ptr<MCOIMAPSession> session(int port = kPortBase) { return benchSession(port, kUser, kPassword); }

// The fault proxy in front of the benchmark's Dovecot with the given rules; its pid and port.
struct Proxy {
  pid_t pid = -1;
  int port = 0;
  bool start(const std::vector<std::string>& rules) {
    const std::string script = std::string(SKYLARK_SOURCE_DIR) + "/tests/servers/imap_fault_proxy.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, "--upstream", "127.0.0.1:" + std::to_string(kPortBase)};
    for (const std::string& r : rules) args.insert(args.end(), {"--rule", r});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      return false;
    }
    char line[32] = {};
    size_t got = 0;
    while (got + 1 < sizeof line) {
      const ssize_t r = read(out[0], line + got, 1);
      if (r <= 0 || line[got] == '\n') break;
      ++got;
    }
    close(out[0]);
    port = std::atoi(line);
    return port > 0;
  }
  ~Proxy() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A mailbox holding nothing but the INBOX, emptied.
bool emptyInbox(MCOIMAPSession& admin) {
  uint32_t count = 0;
  if (admin.messageCount(QStringLiteral("INBOX"), &count)) return false;
  if (count == 0) return true;
  return !admin.storeFlags(QStringLiteral("INBOX"), MCOIndexSet::indexSetWithRange(RangeMake(1, kMCORangeMax - 1)),
                           MCOIMAPStoreFlagsRequestKind::Add, MCOMessageFlagDeleted) &&
         !admin.expunge(QStringLiteral("INBOX"));
}

QByteArray message(const QString& subject, const QByteArray& body) {
  return "From: Sender <sender@example.org>\r\nTo: Someone <someone@example.org>\r\n"
         "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: <" +
         subject.toUtf8().toHex() + "@example.org>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// The commands a session sends, counted.
struct Counter {
  std::atomic<int> sent{0};
  ConnectionLogger logger() {
    return [this](void*, int type, const QByteArray&) {
      if (type == ConnectionLogTypeSent || type == ConnectionLogTypeSentPrivate) ++sent;
    };
  }
};

int existsLie() {
  auto admin = session();
  if (!emptyInbox(*admin)) return 1;
  for (int i = 1; i <= 6; ++i)
    if (admin->appendMessage(QStringLiteral("INBOX"), message(QStringLiteral("six %1").arg(i), "Hello.\r\n"), 0, nullptr))
      return 1;
  Proxy proxy;
  if (!proxy.start({"SELECT:*:EXISTS=4294967295", "NOOP:*:EXISTS=4294967295"})) return 1;
  QTemporaryDir dir;
  BenchAccount account;
  if (!account.open(dir.path())) return 1;
  ImapSyncNeighbours neighbours;
  ImapFolderCheck check(account, neighbours);
  const FolderPtr inbox = account.inbox();
  Counter counter;
  auto s = session(proxy.port);
  s->setConnectionLogger(counter.logger());
  if (s->loginIfNeeded()) return 1;
  counter.sent = 0;
  const auto first = Clock::now();
  const Result r1 = check.CheckFolderNgx(*s, inbox, kCheckNormal);
  const double firstSeconds = since(first);
  const int firstCommands = counter.sent.load();
  if (admin->appendMessage(QStringLiteral("INBOX"), message(QStringLiteral("seventh"), "Hello.\r\n"), 0, nullptr)) return 1;
  counter.sent = 0;
  const Result r2 = check.CheckFolderNgx(*s, inbox, kCheckNormal);
  std::printf("exists_lie_first_check_commands: %d\n", firstCommands);
  std::printf("exists_lie_first_check_seconds: %.3f\n", firstSeconds);
  std::printf("exists_lie_next_check_commands: %d\n", counter.sent.load());
  std::printf("exists_lie_checks_ended_in_error: %d\n", int(r1.hasError()) + int(r2.hasError()));
  std::printf("exists_lie_stored: %llu\n", static_cast<unsigned long long>(inbox->Countx()));
  std::printf("exists_lie_commands_limit: 20\n");
  if (r2.hasError()) std::fprintf(stderr, "the check's error: %s\n", qPrintable(r2.err->description));
  account.close();
  return 0;
}

// A message of about kBodyBytes: plain text lines, HTML paragraphs, or a short text beside an
// attachment of base64 lines.
QByteArray bigMessage(const QString& subject, const QByteArray& kind) {
  QByteArray body;
  body.reserve(kBodyBytes + 1000);
  QByteArray type = "text/plain; charset=utf-8";
  if (kind == "attachment") {
    type = "multipart/mixed; boundary=\"cut\"";
    body += "--cut\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe figures are attached.\r\n"
            "--cut\r\nContent-Type: application/octet-stream; name=\"figures.bin\"\r\n"
            "Content-Disposition: attachment; filename=\"figures.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    QByteArray chunk(57, '\0');
    quint32 seed = 12345;
    while (body.size() + 80 <= kBodyBytes - 20) {
      for (char& c : chunk) c = char((seed = seed * 1103515245u + 12345u) >> 24);
      body += chunk.toBase64();
      body += "\r\n";
    }
    body += "--cut--\r\n";
  } else {
    const bool html = kind == "html";
    if (html) type = "text/html; charset=utf-8";
    const QByteArray line = QByteArray(70, 'x');
    for (qsizetype i = 0; body.size() + 100 <= kBodyBytes; ++i) {
      body += html ? "<p>Line " : "Line ";
      body += QByteArray::number(i);
      body += ' ';
      body += line;
      body += html ? "</p>\r\n" : "\r\n";
    }
  }
  return "From: Sender <sender@example.org>\r\nTo: Someone <someone@example.org>\r\n"
         "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: <" +
         subject.toUtf8().toHex() + "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

// The account's record of the server folder `name`.
FolderPtr addedFolder(BenchAccount& account, const QString& name) {
  FolderPtr box = FolderModel::init();
  box->setName(name);
  box->setSelectable(true);
  box = account.folderRows().AddFolder(box);
  account.addFolder(box);
  return box;
}

// One message of each kind fetched, rendered and stored; its figures under `prefix`.
int bodyMemory(const char* prefix, const QByteArray& kind, bool anchorToo) {
  auto admin = session();
  const QString folder = QStringLiteral("Big");
  (void)admin->deleteFolder(folder);  // a folder left by an earlier run, if any
  if (admin->createFolder(folder)) return 1;
  QByteArray data = bigMessage(QStringLiteral("fifty megabytes ") + QString::fromLatin1(kind), kind);
  uint32_t uid = 0;
  if (Error e = admin->appendMessage(folder, data, 0, &uid)) {
    std::fprintf(stderr, "append: %s\n", qPrintable(e.description));
    return 1;
  }
  const qsizetype size = data.size();
  data = QByteArray();
  QTemporaryDir dir;
  BenchAccount account;
  if (!account.open(dir.path())) return 1;
  ImapSyncNeighbours neighbours;
  ImapFolderCheck check(account, neighbours);
  const FolderPtr box = addedFolder(account, folder);
  auto s = session();
  if (check.CheckFolderNgx(*s, box, kCheckNormal).hasError()) return 1;
  const LightModelPtr lm = box->MessageForUid(uid);
  if (!lm) return 1;

  // The anchor: the raw bytes alone, fetched on the same session.
  qint64 base = residentBytes();
  if (!resetPeak()) return 1;
  {
    QByteArray raw;
    if (s->fetchMessageByUID(folder, uid, &raw) || raw.size() != size) return 1;
  }
  const double anchor = double(peakResidentBytes() - base) / double(size);

  ImapContentHooks hooks;
  ImapAttachments attachments(account, hooks);
  ImapBodyFetch fetch(account, hooks, attachments);
  base = residentBytes();
  if (!resetPeak()) return 1;
  const auto start = Clock::now();
  const Result r = fetch.FetchBody(*s, lm, box);
  const double seconds = since(start);
  const qint64 peak = peakResidentBytes();
  if (r.hasError()) std::fprintf(stderr, "body: %s\n", qPrintable(r.err->description));
  std::printf("%s_stored: %d\n", prefix, int(!r.hasError() && r.ret == 1));
  std::printf("%s_seconds: %.3f\n", prefix, seconds);
  std::printf("%s_peak_rss_above_baseline_mb: %.1f\n", prefix, double(peak - base) / double(1 << 20));
  std::printf("%s_peak_rss_ratio: %.2f\n", prefix, double(peak - base) / double(size));
  if (anchorToo) std::printf("%s_raw_fetch_anchor_ratio: %.2f\n", prefix, anchor);
  std::printf("%s_ratio_limit: 2.5\n", prefix);
  account.close();
  (void)admin->deleteFolder(folder);  // tidying after the run: a folder already gone is fine
  return 0;
}

// A message past what the store keeps, asked for alone and by a batch; the folder's check after.
int tooLargeBody() {
  auto admin = session();
  const QString folder = QStringLiteral("Huge");
  (void)admin->deleteFolder(folder);  // a folder left by an earlier run, if any
  if (admin->createFolder(folder)) return 1;
  constexpr qsizetype kHugeBytes = qsizetype(500) << 20;
  uint32_t uid = 0;
  {
    QByteArray body;
    body.reserve(kHugeBytes + 100);
    const QByteArray line = QByteArray(78, 'h') + "\r\n";
    while (body.size() + line.size() <= kHugeBytes) body += line;
    const QByteArray data = message(QStringLiteral("five hundred megabytes"), body);
    body = QByteArray();
    if (Error e = admin->appendMessage(folder, data, 0, &uid)) {
      std::fprintf(stderr, "append: %s\n", qPrintable(e.description));
      return 1;
    }
  }
  QTemporaryDir dir;
  BenchAccount account;
  if (!account.open(dir.path())) return 1;
  ImapSyncNeighbours neighbours;
  ImapFolderCheck check(account, neighbours);
  ImapContentHooks hooks;
  ImapAttachments attachments(account, hooks);
  ImapBodyFetch fetch(account, hooks, attachments);
  check.setBatchBodies(&fetch);
  const FolderPtr box = addedFolder(account, folder);
  auto s = session();
  (void)check.CheckFolderNgx(*s, box, kCheckNormal);  // the headers; its error is read below
  const LightModelPtr lm = box->MessageForUid(uid);
  if (!lm) return 1;
  fetch.askAgain(box);  // the check's own batch may have met it already: asked afresh below

  qint64 base = residentBytes();
  if (!resetPeak()) return 1;
  const Result alone = fetch.FetchBody(*s, lm, box);
  const qint64 alonePeak = peakResidentBytes() - base;
  fetch.askAgain(box);
  base = residentBytes();
  if (!resetPeak()) return 1;
  const Result batch = fetch.FetchBodies(*s, box, BodiesDue(QList<LightModelPtr>{lm}));
  const qint64 batchPeak = peakResidentBytes() - base;
  const Result next = check.CheckFolderNgx(*s, box, kCheckNormal);
  const bool said = next.err && next.err->description.startsWith(QStringLiteral("1 message is too large to keep"));
  std::printf("body_500mb_alone_refused: %d\n", int(alone.err && alone.err->description.contains(QStringLiteral("too large"))));
  std::printf("body_500mb_alone_peak_rss_above_baseline_mb: %.1f\n", double(alonePeak) / double(1 << 20));
  std::printf("body_500mb_batch_stored: %lld\n", static_cast<long long>(batch.ret));
  std::printf("body_500mb_batch_peak_rss_above_baseline_mb: %.1f\n", double(batchPeak) / double(1 << 20));
  std::printf("body_500mb_folder_says_too_large: %d\n", int(said));
  std::printf("body_500mb_peak_limit_mb: 64\n");
  if (next.err) std::fprintf(stderr, "the folder's error: %s\n", qPrintable(next.err->description));
  account.close();
  (void)admin->deleteFolder(folder);  // tidying after the run: a folder already gone is fine
  return said ? 0 : 1;
}

// A server that greets each connection and never answers a command; or one that trickles its
// greeting a byte a second; or one that logs in and trickles every later answer.
struct SilentServer {
  enum class Mode { Silent, TrickledGreeting, TrickledAfterLogin };
  Mode mode = Mode::Silent;
  int listener = -1;
  int port = 0;
  std::thread acceptor;
  std::atomic<bool> ending{false};
  bool start() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return false;
    port = ntohs(addr.sin_port);
    acceptor = std::thread([this] {
      for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        std::thread([this, c] { serve(c); }).detach();
      }
    });
    return true;
  }
  // A byte a second until the client goes.
  void trickle(int c, const std::string& text) {
    for (size_t i = 0; !ending; i = (i + 1) % text.size()) {
      if (::send(c, text.data() + i, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  void serve(int c) {
    const std::string greeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hostile\r\n";
    if (mode == Mode::TrickledGreeting) {
      trickle(c, greeting);
    } else if (::send(c, greeting.data(), greeting.size(), MSG_NOSIGNAL) > 0 && mode == Mode::TrickledAfterLogin) {
      std::string line, lastTag;  // lastTag: the AUTHENTICATE's, answered after the credentials
      char ch = 0;
      bool authenticating = false;
      while (::recv(c, &ch, 1, 0) == 1) {
        if (ch != '\n') {
          line += ch;
          continue;
        }
        const std::string tag = line.substr(0, line.find(' '));
        std::string answer;
        if (authenticating) {  // the credentials' line of an AUTHENTICATE
          authenticating = false;
          answer = lastTag + " OK logged in\r\n";
        } else if (line.find(" AUTHENTICATE ") != std::string::npos) {
          authenticating = true;
          lastTag = tag;
          answer = "+ \r\n";
        } else if (line.find(" LOGIN ") != std::string::npos) {
          answer = tag + " OK logged in\r\n";
        } else if (line.find(" CAPABILITY") != std::string::npos) {
          answer = "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tag + " OK done\r\n";
        } else {
          trickle(c, "* 1 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n");
          break;
        }
        line.clear();
        if (::send(c, answer.data(), answer.size(), MSG_NOSIGNAL) <= 0) break;
      }
    }
    char sink[4096];
    while (!ending && ::recv(c, sink, sizeof sink, 0) > 0) {
    }
    ::close(c);
  }
  ~SilentServer() {
    ending = true;
    if (listener >= 0) {
      ::shutdown(listener, SHUT_RDWR);
      ::close(listener);
    }
    if (acceptor.joinable()) acceptor.join();
  }
};

// The bench account, with the moment the account went into error.
class SilentAccount : public BenchAccount {
 public:
  std::optional<Clock::time_point> inError;
  void directlyInError(const Error&) override {
    if (!inError) inError = Clock::now();
  }
  void addInError(const Error&) override {
    if (!inError) errors++;
  }
  int errors = 0;  // failures counted without the account saying so yet
};

int silentServer() {
  SilentServer server;
  if (!server.start()) return 1;
  // The pool's operation connections wait 60 s for each read; the stall window is as shipped.
  constexpr int kOperationTimeoutSeconds = 60;
  auto silentSession = [&] {
    auto s = benchSession(server.port, kUser, kPassword);
    s->setTimeout(kOperationTimeoutSeconds);
    return s;
  };
  const auto one = Clock::now();
  const Error step = silentSession()->folderInfo(QStringLiteral("INBOX"), nullptr);
  const double anchor = since(one);
  if (!mailServerStoppedAnswering(step)) std::fprintf(stderr, "one step: %s\n", qPrintable(step.description));

  QTemporaryDir dir;
  SilentAccount account;
  if (!account.open(dir.path())) return 1;
  (void)account.inbox();
  for (int i = 0; i < 3; ++i) {
    FolderPtr f = FolderModel::init();
    f->setName(QStringLiteral("Folder%1").arg(i));
    f->setSelectable(true);
    f->setAcc(account.model);
    account.addFolder(account.folderRows().AddFolder(f));
  }
  ImapSyncNeighbours neighbours;
  ImapAccountSync sync(account, neighbours);
  const auto s = silentSession();
  const auto began = Clock::now();
  const std::optional<Result> r = sync.CheckAll(*s, kCheckNormal);
  const double toError = account.inError ? std::chrono::duration<double>(*account.inError - began).count() : -1;
  std::printf("silent_server_one_step_s: %.1f\n", anchor);
  std::printf("silent_server_check_to_error_s: %.1f\n", toError);
  std::printf("silent_server_check_s: %.1f\n", since(began));
  std::printf("silent_server_check_limit_s: 65\n");
  if (r && r->err) std::fprintf(stderr, "the pass's error: %s\n", qPrintable(r->err->description));
  account.close();
  return toError >= 0 ? 0 : 1;
}

// The account's run through its own pool against `mode`'s server, as its update cycle makes it.
int accountRun(const char* prefix, SilentServer::Mode mode, double limit) {
  SilentServer server;
  server.mode = mode;
  if (!server.start()) return 1;
  InternetCheck::sharedInternet().setInternetyx(true);
  InternetCheck::sharedInternet().setSleeping(false);
  accountstest::AccountEnv env;
  ProviderPtr p = accountstest::imapProvider(QStringLiteral("%1@example.org").arg(QString::fromLatin1(prefix)));
  p->setRServer(QStringLiteral("127.0.0.1"));
  p->setRPort(server.port);
  p->setRTls(0);
  p->setRPswd(QString::fromLatin1(kPassword));
  const AccountModelPtr account = AccountModel::AccountWithCreateUserWithProvider(p);
  const SLQueuePtr pool = SLQueue::initWithMax(3, account);
  pool->StartQueue();
  auto imapStep = [](std::function<bool(CTCoreAccountImap&, Error*)> step) {
    return [step](const ConnectionPtr& c) {
      Error e;
      if (!step(*std::static_pointer_cast<CTCoreAccountImap>(c), &e)) c->setLastError(e.ok() ? makeMailError(MailErrorConnection) : e);
    };
  };
  auto folderInfo = [](const QString& name) {
    return [name](CTCoreAccountImap& c, Error* e) { return c.FolderInfo(name, e).has_value(); };
  };
  struct Step {
    qint64 type;
    CTCoreAccountBase::Work work;
    bool idle = false;
  };
  std::vector<Step> steps = {
      {kOpCheckFolder, imapStep(folderInfo(QStringLiteral("INBOX")))},
      {kOpFolderList, imapStep([](CTCoreAccountImap& c, Error* e) { return c.ListFolders(e, false).has_value(); })},
      {kOpCheckAll, imapStep([](CTCoreAccountImap& c, Error* e) {
         for (const char* f : {"INBOX", "Archive", "Notes", "Later"})
           if (!c.FolderInfo(QString::fromLatin1(f), e)) return false;
         return true;
       })},
  };
  for (qint64 uid = 1; uid <= 5; ++uid)
    steps.push_back({kOpFetchBody, imapStep([uid](CTCoreAccountImap& c, Error* e) { return c.FetchRfc(QStringLiteral("INBOX"), uid, e).has_value(); })});
  steps.push_back({kOpFolderIdle, imapStep([](CTCoreAccountImap& c, Error* e) { return c.Idle(QStringLiteral("INBOX"), 0, e) >= 0 && e->ok(); }), true});
  steps.push_back({kOpCheckFolder, imapStep(folderInfo(QStringLiteral("INBOX")))});

  const auto began = Clock::now();
  double toError = -1, longestLater = 0;
  bool stalled = false;
  int failed = 0;
  for (const Step& step : steps) {
    const auto at = Clock::now();
    auto op = SLOperation::operation(step.type, step.work);
    const Error e = step.idle ? pool->slIdleBlockingOperationWith(op) : pool->slBlockingOperationWith(op);
    const double took = since(at);
    if (stalled) longestLater = std::max(longestLater, took);
    if (e) ++failed;
    if (mailServerStoppedAnswering(e)) stalled = true;
    if (toError < 0 && account->isInError()) toError = since(began);
  }
  std::printf("%s_to_error_s: %.1f\n", prefix, toError);
  std::printf("%s_run_s: %.1f\n", prefix, since(began));
  std::printf("%s_longest_step_after_the_stall_s: %.2f\n", prefix, longestLater);
  std::printf("%s_steps_failed: %d of %zu\n", prefix, failed, steps.size());
  std::printf("%s_to_error_limit_s: %.0f\n", prefix, limit);
  pool->Stop();
  return toError >= 0 ? 0 : 1;
}

}  // namespace

// With arguments, only the figures they name run: silent_server, account_silent,
// account_trickled, exists_lie, body_50mb, body_500mb.
int main(int argc, char** argv) {
  auto wanted = [&](const char* part) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], part) == 0) return true;
    return false;
  };
  int status = wanted("silent_server") ? silentServer() : 0;
  if (status == 0 && wanted("account_silent")) status = accountRun("account_silent", SilentServer::Mode::Silent, 65);
  if (status == 0 && wanted("account_trickled"))
    status = accountRun("account_trickled_greeting", SilentServer::Mode::TrickledGreeting, 130);
  if (status == 0 && wanted("account_trickled"))
    status = accountRun("account_trickled_select", SilentServer::Mode::TrickledAfterLogin, 130);
  if (status != 0 || !(wanted("exists_lie") || wanted("body_50mb") || wanted("body_500mb"))) {
    if (status != 0) std::fprintf(stderr, "imap_hostile failed\n");
    return status;
  }
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "could not start the benchmark's Dovecot\n");
    return 1;
  }
  if (status == 0 && wanted("exists_lie")) status = existsLie();
  if (status == 0 && wanted("body_50mb")) status = bodyMemory("body_50mb", "plain", true);
  if (status == 0 && wanted("body_50mb")) status = bodyMemory("body_50mb_html", "html", false);
  if (status == 0 && wanted("body_50mb")) status = bodyMemory("body_50mb_attachment", "attachment", false);
  if (status == 0 && wanted("body_500mb")) status = tooLargeBody();
  runScript("stop", kDir, kPortBase);
  if (status != 0) std::fprintf(stderr, "imap_hostile failed\n");
  return status;
}
