// The protocol sessions' guards against hostile servers, measured on loopback servers of our own:
// what they cost on a 10 MB message over a kept session (an IMAP body fetch and an SMTP send, each
// with the guards and without, rounds interleaved, the client thread's CPU time), and how long a
// slow or silent server holds a session at the program's own time limits (a byte every 5 s in the
// IMAP greeting, the EHLO answer, the answer to "." and the POP greeting; an IMAP SELECT never
// answered). About 70 s, most of it waiting for the slow servers.
// Prints `fetch_10mb_guards_ratio:`, `send_10mb_guards_ratio:`, `slow_<where>_to_error_s:` and
// `silent_select_to_error_s:`.
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../tests/platform/mail/ScriptedServer.h"
#include "BenchStats.h"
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
constexpr int kRounds = 7;

std::string bodyOf(size_t bytes) {
  std::string line(76, 'x');
  line += "\r\n";
  std::string out;
  out.reserve(bytes + line.size());
  while (out.size() < bytes) out += line;
  out.resize(bytes);
  return out;
}

double fetchRatio() {
  const std::string body = bodyOf(kMessageBytes);
  ScriptedServer server("* OK [CAPABILITY IMAP4rev1] bench\r\n", [&](const std::string& line, ScriptedServer& s) {
    const std::string tag = tagOf(line);
    if (line.find(" LOGIN ") != std::string::npos) return s.send(tag + " OK in\r\n");
    if (line.find(" SELECT ") != std::string::npos)
      return s.send("* 1 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n" + tag + " OK [READ-WRITE] done\r\n");
    if (line.find(" UID FETCH ") != std::string::npos)
      return s.send("* 1 FETCH (UID 1 BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n" + tag +
                    " OK done\r\n");
    if (line.find(" LOGOUT") != std::string::npos) return false;
    return s.send(tag + " OK\r\n");
  });
  MCOIMAPSession imap;
  imap.setHostname(QStringLiteral("127.0.0.1"));
  imap.setPort(server.port());
  imap.setUsername(QStringLiteral("u"));
  imap.setPassword(QStringLiteral("p"));
  std::vector<double> on, off;
  for (int i = 0; i < kRounds * 2; ++i) {
    const bool guards = i % 2 == 0;
    MailStream::setGuardsForMeasurement(guards);
    QByteArray data;
    const double start = bench::threadCpuSeconds();
    const Error e = imap.fetchMessageByUID(QStringLiteral("INBOX"), 1, &data);
    (guards ? on : off).push_back(bench::threadCpuSeconds() - start);
    if (e || size_t(data.size()) != body.size()) std::fprintf(stderr, "fetch failed: %s\n", qPrintable(e.description));
  }
  MailStream::setGuardsForMeasurement(true);
  std::printf("fetch_10mb_guards_ms: %.1f\nfetch_10mb_no_guards_ms: %.1f\n", bench::best(on) * 1e3, bench::best(off) * 1e3);
  return bench::best(on) / bench::best(off);
}

double sendRatio() {
  ScriptedServer server("220 bench\r\n", [](const std::string& line, ScriptedServer& s) {
    if (line.rfind("EHLO", 0) == 0) return s.send("250-bench\r\n250 8BITMIME\r\n");
    if (line.rfind("DATA", 0) == 0) return s.send("354 go\r\n");
    if (line == ".") return s.send("250 queued\r\n");
    if (line.rfind("MAIL", 0) == 0 || line.rfind("RCPT", 0) == 0 || line.rfind("RSET", 0) == 0)
      return s.send("250 ok\r\n");
    if (line.rfind("QUIT", 0) == 0) return s.send("221 bye\r\n"), false;
    return true;
  });
  const QByteArray message = QByteArray("From: a@example.org\r\nTo: b@example.org\r\nSubject: bench\r\n\r\n") +
                             QByteArray::fromStdString(bodyOf(kMessageBytes));
  SMTPSession smtp;
  smtp.setHostname(QStringLiteral("127.0.0.1"));
  smtp.setPort(server.port());
  std::vector<double> on, off;
  for (int i = 0; i < kRounds * 2; ++i) {
    const bool guards = i % 2 == 0;
    MailStream::setGuardsForMeasurement(guards);
    const double start = bench::threadCpuSeconds();
    const Error e = smtp.sendMessage(message);
    (guards ? on : off).push_back(bench::threadCpuSeconds() - start);
    if (e) std::fprintf(stderr, "send failed: %s\n", qPrintable(e.description));
  }
  MailStream::setGuardsForMeasurement(true);
  std::printf("send_10mb_guards_ms: %.1f\nsend_10mb_no_guards_ms: %.1f\n", bench::best(on) * 1e3, bench::best(off) * 1e3);
  return bench::best(on) / bench::best(off);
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

int main() {
  std::printf("fetch_10mb_guards_ratio: %.3f\n", fetchRatio());
  std::printf("send_10mb_guards_ratio: %.3f\n", sendRatio());
  std::fflush(stdout);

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
  runs.push_back(run("slow_ehlo_to_error_s", [&] {
    SMTPSession s;
    aim(s, ehlo);
    return s.sendMessage(message);
  }));
  runs.push_back(run("slow_dot_answer_to_error_s", [&] {
    SMTPSession s;
    aim(s, dot);
    return s.sendMessage(message);
  }));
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
