// The protocol sessions' guards against hostile servers, measured on loopback servers of our own:
// what they cost on a 10 MB message over a kept session (an IMAP body fetch and an SMTP send, each
// with the guards and without, rounds interleaved, the client thread's CPU time), and how long a
// slow or silent server holds a session at the program's own time limits (a byte every 5 s in the
// IMAP greeting, the EHLO answer, the answer to "." and the POP greeting; an IMAP SELECT never
// answered). About 70 s, most of it waiting for the slow servers.
// Prints `fetch_10mb_guards_ratio:`, `send_10mb_guards_ratio:`, `slow_<where>_to_error_s:` and
// `silent_select_to_error_s:`; `fetch_10mb_guard_scan_ms:` is the guard's scan of the same answer alone. `--costs-only` skips the slow servers.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../tests/platform/mail/ScriptedServer.h"
#include "BenchStats.h"
#include "platform/mail/ImapAnswerGuard.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/POPSession.h"
#include "platform/mail/SMTPSession.h"

using namespace skylark;
using skylark::testing::ScriptedServer;
using skylark::testing::tagOf;

namespace {

constexpr size_t kMessageBytes = size_t(10) << 20;
constexpr int kRounds = 31;
constexpr int kPerRound = 10;

std::string bodyOf(size_t bytes) {
  std::string line(76, 'x');
  line += "\r\n";
  std::string out;
  out.reserve(bytes + line.size());
  while (out.size() < bytes) out += line;
  out.resize(bytes);
  return out;
}

// The cost with the guards over the cost without, on a machine others share: rounds of a few
// transfers each way, the order alternating; the median of the rounds' ratios, which a slow moment
// in one round does not move. The client thread's CPU time, the kernel's copies included.
double pairedRatio(const char* name, const std::function<void()>& transfer) {
  auto measure = [&](bool guards) {
    MailStream::setGuardsForMeasurement(guards);
    const double start = bench::threadCpuSeconds();
    for (int i = 0; i < kPerRound; ++i) transfer();
    return (bench::threadCpuSeconds() - start) / kPerRound;
  };
  measure(true);  // the connection and the first log-in stay out of the figures
  std::vector<double> on, off, ratios;
  for (int round = 0; round < kRounds; ++round) {
    const bool guardsFirst = round % 2 == 0;
    const double a = measure(guardsFirst), b = measure(!guardsFirst);
    on.push_back(guardsFirst ? a : b);
    off.push_back(guardsFirst ? b : a);
    ratios.push_back(on.back() / off.back());
  }
  MailStream::setGuardsForMeasurement(true);
  std::printf("%s_guards_ms: %.2f\n%s_no_guards_ms: %.2f\n", name, bench::median(on) * 1e3, name,
              bench::median(off) * 1e3);
  return bench::median(ratios);
}

// The guard's own work on the same answer, fed as the link reads it (64 KB at a time): a bound
// for its share of the fetch that a shared machine's noise does not blur.
double guardWorkMs(const std::string& answer) {
  std::vector<double> t;
  for (int i = 0; i < 50; ++i) {
    ImapAnswerGuard guard;
    guard.setLiteralLimit(kMailBodyReadLimit);
    MailStream::setGuardsForMeasurement(true);
    const double start = bench::threadCpuSeconds();
    for (size_t at = 0; at < answer.size(); at += size_t(64) << 10)
      if (guard.feed(answer.data() + at, std::min(answer.size() - at, size_t(64) << 10))) std::fprintf(stderr, "refused\n");
    t.push_back(bench::threadCpuSeconds() - start);
  }
  return bench::best(t) * 1e3;
}

double fetchRatio() {
  const std::string body = bodyOf(kMessageBytes);
  const std::string answer = "* 1 FETCH (UID 1 BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n";
  ScriptedServer server("* OK [CAPABILITY IMAP4rev1] bench\r\n", [&](const std::string& line, ScriptedServer& s) {
    const std::string tag = tagOf(line);
    if (line.find(" LOGIN ") != std::string::npos) return s.send(tag + " OK in\r\n");
    if (line.find(" CAPABILITY") != std::string::npos) return s.send("* CAPABILITY IMAP4rev1\r\n" + tag + " OK caps\r\n");
    if (line.find(" SELECT ") != std::string::npos)
      return s.send("* 1 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n" + tag + " OK [READ-WRITE] done\r\n");
    if (line.find(" UID FETCH ") != std::string::npos) return s.send(answer) && s.send(tag + " OK done\r\n");
    if (line.find(" LOGOUT") != std::string::npos) return false;
    return s.send(tag + " OK\r\n");
  });
  MCOIMAPSession imap;
  imap.setHostname(QStringLiteral("127.0.0.1"));
  imap.setPort(server.port());
  imap.setUsername(QStringLiteral("u"));
  imap.setPassword(QStringLiteral("p"));
  const double ratio = pairedRatio("fetch_10mb", [&] {
    QByteArray data;
    const Error e = imap.fetchMessageByUID(QStringLiteral("INBOX"), 1, &data);
    if (e || size_t(data.size()) != body.size()) std::fprintf(stderr, "fetch failed: %s\n", qPrintable(e.description));
  });
  std::printf("fetch_10mb_guard_scan_ms: %.3f\n", guardWorkMs(answer));
  return ratio;
}

// An SMTP server that keeps nothing of what it takes: the scripted server's record of every line
// would grow by the message at each send.
class SinkSmtpServer {
 public:
  SinkSmtpServer() : listen_(testing::listenOnLoopback(&port_)), thread_([this] { serve(); }) {}
  ~SinkSmtpServer() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    thread_.join();
  }
  unsigned port() const { return port_; }

 private:
  void serve() {
    const int c = ::accept(listen_, nullptr, nullptr);
    if (c < 0) return;
    auto say = [c](const char* text) { return ::send(c, text, std::strlen(text), MSG_NOSIGNAL) > 0; };
    say("220 bench\r\n");
    std::string pending;
    bool data = false;
    char chunk[1 << 16];
    for (;;) {
      const ssize_t r = ::recv(c, chunk, sizeof chunk, 0);
      if (r <= 0) break;
      pending.append(chunk, size_t(r));
      if (data) {
        const size_t end = pending.find("\r\n.\r\n");
        if (end == std::string::npos) {
          pending.erase(0, pending.size() > 4 ? pending.size() - 4 : 0);  // a terminator may straddle reads
          continue;
        }
        pending.erase(0, end + 5);
        data = false;
        if (!say("250 queued\r\n")) break;
      }
      for (size_t nl; !data && (nl = pending.find("\r\n")) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 2);
        if (line.rfind("EHLO", 0) == 0) say("250-bench\r\n250 8BITMIME\r\n");
        else if (line.rfind("DATA", 0) == 0) {
          say("354 go\r\n");
          data = true;
          pending.insert(0, "\r\n");  // the message's first line follows a line end too
        } else if (line.rfind("QUIT", 0) == 0) {
          say("221 bye\r\n");
          ::close(c);
          return;
        } else {
          say("250 ok\r\n");
        }
      }
      if (data) {
        const size_t end = pending.find("\r\n.\r\n");
        if (end != std::string::npos) {
          pending.erase(0, end + 5);
          data = false;
          say("250 queued\r\n");
        }
      }
    }
    ::close(c);
  }

  unsigned port_ = 0;
  int listen_ = -1;
  std::thread thread_;
};

double sendRatio() {
  SinkSmtpServer server;
  const QByteArray message = QByteArray("From: a@example.org\r\nTo: b@example.org\r\nSubject: bench\r\n\r\n") +
                             QByteArray::fromStdString(bodyOf(kMessageBytes));
  SMTPSession smtp;
  smtp.setHostname(QStringLiteral("127.0.0.1"));
  smtp.setPort(server.port());
  return pairedRatio("send_10mb", [&] {
    if (const Error e = smtp.sendMessage(message)) std::fprintf(stderr, "send failed: %s\n", qPrintable(e.description));
  });
}

bool trickle(ScriptedServer& s, const std::string& text) {
  for (;;)
    for (char c : text) {
      if (!s.send(std::string(1, c))) return false;
      std::this_thread::sleep_for(std::chrono::seconds(5));
    }
}

template <typename Work>
double secondsTo(Work work, Error* error) {
  const auto start = std::chrono::steady_clock::now();
  *error = work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Session>
void aim(Session& s, const ScriptedServer& server) {
  s.setHostname(QStringLiteral("127.0.0.1"));
  s.setPort(server.port());
  s.setUsername(QStringLiteral("u"));
  s.setPassword(QStringLiteral("p"));
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("fetch_10mb_guards_ratio: %.3f\n", fetchRatio());
  std::printf("send_10mb_guards_ratio: %.3f\n", sendRatio());
  std::fflush(stdout);
  if (argc > 1 && std::string(argv[1]) == "--costs-only") return 0;

  // The slow and the silent servers, all at once: each waits on its own clock.
  const QByteArray message("From: a@example.org\r\nTo: b@example.org\r\nSubject: s\r\n\r\nbody\r\n");
  ScriptedServer imapGreeting([](ScriptedServer& s) { return trickle(s, "* OK slow "); },
                              [](const std::string&, ScriptedServer&) { return true; });
  ScriptedServer ehlo("220 bench\r\n", [](const std::string& line, ScriptedServer& s) {
    return line.rfind("EHLO", 0) == 0 ? trickle(s, "250-slow\r\n") : s.send("250 ok\r\n");
  });
  ScriptedServer dot("220 bench\r\n", [](const std::string& line, ScriptedServer& s) {
    if (line.rfind("EHLO", 0) == 0) return s.send("250 bench\r\n");
    if (line.rfind("DATA", 0) == 0) return s.send("354 go\r\n");
    if (line == ".") return trickle(s, "250-slow\r\n");
    if (line.rfind("MAIL", 0) == 0 || line.rfind("RCPT", 0) == 0) return s.send("250 ok\r\n");
    return true;
  });
  ScriptedServer popGreeting([](ScriptedServer& s) { return trickle(s, "+OK slow "); },
                             [](const std::string&, ScriptedServer&) { return true; });
  ScriptedServer silent("* OK [CAPABILITY IMAP4rev1] bench\r\n", [](const std::string& line, ScriptedServer& s) {
    if (line.find(" LOGIN ") != std::string::npos) return s.send(tagOf(line) + " OK in\r\n");
    if (line.find(" CAPABILITY") != std::string::npos)
      return s.send("* CAPABILITY IMAP4rev1\r\n" + tagOf(line) + " OK caps\r\n");
    return true;  // SELECT and all else: never a word
  });

  struct Result {
    const char* name;
    double seconds;
    Error error;
  };
  auto run = [](const char* name, std::function<Error()> work) {
    return std::async(std::launch::async, [name, work] {
      Result r{name, 0, {}};
      r.seconds = secondsTo(work, &r.error);
      return r;
    });
  };
  std::vector<std::future<Result>> runs;
  runs.push_back(run("slow_imap_greeting_to_error_s", [&] {
    MCOIMAPSession s;
    aim(s, imapGreeting);
    return s.connectIfNeeded();
  }));
  auto send = [&message](const ScriptedServer& server) {
    return [&message, to = &server] {
      SMTPSession s;
      aim(s, *to);
      return s.sendMessage(message);
    };
  };
  runs.push_back(run("slow_ehlo_to_error_s", send(ehlo)));
  runs.push_back(run("slow_dot_answer_to_error_s", send(dot)));
  runs.push_back(run("slow_pop_greeting_to_error_s", [&] {
    POPSession s;
    aim(s, popGreeting);
    return s.checkAccount();
  }));
  runs.push_back(run("silent_select_to_error_s", [&] {
    MCOIMAPSession s;
    aim(s, silent);
    return s.folderInfo(QStringLiteral("INBOX"), nullptr);
  }));
  for (auto& f : runs) {
    const Result r = f.get();
    std::printf("%s: %.1f\n", r.name, r.seconds);
    std::fprintf(stderr, "  %s ended with: %s\n", r.name, qPrintable(r.error.description));
  }
  return 0;
}
