// What the IMAP benchmarks share: their own Dovecot from the test servers' scripts on a port base
// of their own, clocks, and a plain-socket client that sends commands and reads only to the
// tagged reply (the wire's cost without any parsing, the anchor of the IMAP figures).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchStats.h"

extern char** environ;

namespace skylark::bench {

using Clock = std::chrono::steady_clock;
inline double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Every benchmark's default port base, in one place so no two overlap. tests/servers/start takes the
// 48 ports from a base up, so the bases sit 50 apart; all lie below 32768, where the system hands
// out no ports of its own to clients.
namespace default_ports {
inline constexpr int kWebPictures = 31750;
inline constexpr int kGooglePeople = 31850;
inline constexpr int kImapFetch = 31900;
inline constexpr int kSettings = 31950;
inline constexpr int kDraftCrash = 32000;
inline constexpr int kOutbox = 32050;
inline constexpr int kComposerAttach = 32100;
inline constexpr int kSendCrash = 32150;
inline constexpr int kPop = 32200;
inline constexpr int kSend = 32250;
inline constexpr int kRulesEval = 32300;
inline constexpr int kSetup = 32350;
inline constexpr int kImapHostile = 32400;
inline constexpr int kImapSync = 32450;
inline constexpr int kImapCrash = 32500;
inline constexpr int kExchangeContent = 32550;
inline constexpr int kOpsTransfer = 32600;
inline constexpr int kCardDav = 32650;
inline constexpr int kOpsCrash = 32700;
inline constexpr int kSpan = 50;
inline constexpr int kAll[] = {kWebPictures, kGooglePeople, kImapFetch,   kSettings,    kDraftCrash,
                               kOutbox,      kComposerAttach, kSendCrash, kPop,         kSend,
                               kRulesEval,   kSetup,        kImapHostile, kImapSync,    kImapCrash,
                               kExchangeContent, kOpsTransfer, kCardDav,  kOpsCrash};
consteval bool apart() {
  for (int a : kAll)
    for (int b : kAll)
      if (a < b && b - a < kSpan) return false;
  for (int a : kAll)
    if (a + kSpan > 32768) return false;
  return true;
}
static_assert(apart(), "two benchmarks' default port ranges overlap, or one reaches the ephemeral ports");
}  // namespace default_ports

// The port base of a benchmark's own servers: SKYLARK_BENCH_PORT_BASE when set, else `fallback`
// (one of default_ports above).
inline int benchPortBase(int fallback) {
  const char* v = std::getenv("SKYLARK_BENCH_PORT_BASE");
  const int base = v ? std::atoi(v) : 0;
  return base > 0 ? base : fallback;
}

// Runs tests/servers/<script> for the servers in `dir` on `portBase`; its exit status.
inline int runScript(const std::string& script, const std::string& dir, int portBase) {
  const std::string path = std::string(SKYLARK_SOURCE_DIR) + "/tests/servers/" + script;
  std::vector<std::string> env = {"SKYLARK_TEST_SERVERS_DIR=" + dir, "SKYLARK_TEST_PORT_BASE=" + std::to_string(portBase)};
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "SKYLARK_TEST_", 13) != 0) envp.push_back(*e);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This program again as a child, with `flag` and `path` as its arguments; its pid, or -1.
inline pid_t spawnSelf(const char* flag, const std::string& path) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

// A child's exit status, 128 + the signal that ended it.
inline int waitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

struct RawImap {
  int fd = -1;
  std::string buffer;
  int tag = 0;
  ~RawImap() {
    if (fd >= 0) ::close(fd);
  }
  bool connect(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char chunk[4096];
    while (buffer.find("\r\n") == std::string::npos)
      if (!fill(chunk, sizeof chunk)) return false;
    buffer.erase(0, buffer.find("\r\n") + 2);  // the greeting
    return true;
  }
  bool fill(char* chunk, size_t size) {
    const ssize_t r = ::recv(fd, chunk, size, 0);
    if (r <= 0) return false;
    buffer.append(chunk, size_t(r));
    return true;
  }
  // Reads (without parsing) until the line that starts with the tag; true when it says OK.
  bool readTagged(const std::string& tag) {
    static char chunk[1 << 16];
    const std::string start = tag + " ", marker = "\r\n" + start;
    size_t from = 0;
    for (;;) {
      size_t line = std::string::npos;
      if (buffer.compare(0, start.size(), start) == 0)
        line = 0;
      else if (size_t at = buffer.find(marker, from); at != std::string::npos)
        line = at + 2;
      if (line != std::string::npos) {
        const size_t end = buffer.find("\r\n", line);
        if (end != std::string::npos) {
          const bool ok = buffer.compare(line + start.size(), 2, "OK") == 0;
          buffer.erase(0, end + 2);
          return ok;
        }
      } else {
        from = buffer.size() > marker.size() ? buffer.size() - marker.size() : 0;
      }
      if (!fill(chunk, sizeof chunk)) return false;
    }
  }
  bool command(const std::string& text) {
    const std::string t = "R" + std::to_string(++tag);
    const std::string line = t + " " + text + "\r\n";
    if (::send(fd, line.data(), line.size(), 0) != ssize_t(line.size())) return false;
    return readTagged(t);
  }
};

// Message i of a generated mailbox: threaded by References, a third each plain, alternative and
// with an attachment; `tag` makes its Message-ID ("<tag><i>@example.org") unique per mailbox.
inline std::string benchMessage(int i, const std::string& tag) {
  std::string m = "From: Sender " + std::to_string(i % 97) + " <sender" + std::to_string(i % 97) + "@example.org>\r\n";
  m += "To: Reader <reader@example.org>, \"Other, Person\" <other@example.org>\r\n";
  m += "Subject: Message number " + std::to_string(i) + " about =?utf-8?q?caf=C3=A9?=\r\n";
  m += "Date: Mon, 3 Jun 2024 10:" + std::to_string(10 + i % 50) + ":00 +0200\r\n";
  m += "Message-ID: <" + tag + std::to_string(i) + "@example.org>\r\n";
  if (i > 1) {
    m += "In-Reply-To: <" + tag + std::to_string(i - 1) + "@example.org>\r\n";
    m += "References: <" + tag + std::to_string(std::max(1, i - 2)) + "@example.org> <" + tag + std::to_string(i - 1) +
         "@example.org>\r\n";
  }
  m += "MIME-Version: 1.0\r\n";
  const std::string text = "Hello number " + std::to_string(i) + ".\r\nSome lines of text to give the body a size.\r\n";
  switch (i % 3) {
    case 0: m += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text; break;
    case 1:
      m += "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\nContent-Type: text/plain\r\n\r\n" + text +
           "--alt\r\nContent-Type: text/html\r\n\r\n<p>" + text + "</p>\r\n--alt--\r\n";
      break;
    default:
      m += "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\nContent-Type: text/plain\r\n\r\n" + text +
           "--mix\r\nContent-Type: application/pdf; name=\"r" + std::to_string(i) +
           ".pdf\"\r\nContent-Disposition: attachment; filename=\"r" + std::to_string(i) +
           ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFI+Pgo=\r\n--mix--\r\n";
  }
  return m;
}

// Writes `count` generated messages as Maildir files into `box` (cur, new, tmp made).
inline bool writeMaildir(const std::filesystem::path& box, int count, const std::string& tag) {
  std::error_code ec;
  std::filesystem::create_directories(box / "cur", ec);
  std::filesystem::create_directories(box / "new", ec);
  std::filesystem::create_directories(box / "tmp", ec);
  for (int i = 1; i <= count; ++i) {
    std::ofstream out(box / "new" / (std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "." + tag), std::ios::binary);
    const std::string m = benchMessage(i, tag);
    out.write(m.data(), std::streamsize(m.size()));
    if (!out) return false;
  }
  return true;
}

// Hands the user's mail folder to the server's user.
inline bool giveToDovecot(const std::filesystem::path& home) {
  const passwd* pw = getpwnam("dovecot");
  if (!pw) return false;
  std::error_code ec;
  for (const std::filesystem::directory_entry& e : std::filesystem::recursive_directory_iterator(home, ec))
    if (chown(e.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) return false;
  return chown(home.c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

}  // namespace skylark::bench
