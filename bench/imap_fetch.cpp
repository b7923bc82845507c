// How fast the IMAP layer fetches a large folder's headers and structures, against a plain
// socket client that sends the same commands and only reads to the tagged OK. Starts its own
// Dovecot (the test servers' scripts on a port base of its own) with 50,000 generated messages.
// The layer fetches as the folder synchronisation does: chunks of ten UIDs, newest first, through
// the chunked fetch; client_us_per_msg is the CPU time of the fetching thread per message.
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIMAPSession.h"

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using namespace skylark;
namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 50000;
constexpr int kChunk = 10;  // new mail is fetched newest first, ten UIDs at a time
constexpr int kPortBase = 32600;
const std::string kDir = "/tmp/skylark-test-servers-32600";
const char* kUser = "user60";
const char* kPassword = "secret-user60";

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int runScript(const std::string& script) {
  const std::string path = std::string(SKYLARK_SOURCE_DIR) + "/tests/servers/" + script;
  std::vector<std::string> env = {"SKYLARK_TEST_SERVERS_DIR=" + kDir, "SKYLARK_TEST_PORT_BASE=" + std::to_string(kPortBase)};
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

std::string message(int i) {
  std::string m = "From: Sender " + std::to_string(i % 97) + " <sender" + std::to_string(i % 97) + "@example.org>\r\n";
  m += "To: Reader <reader@example.org>, \"Other, Person\" <other@example.org>\r\n";
  m += "Subject: Message number " + std::to_string(i) + " about =?utf-8?q?caf=C3=A9?=\r\n";
  m += "Date: Mon, 3 Jun 2024 10:" + std::to_string(10 + i % 50) + ":00 +0200\r\n";
  m += "Message-ID: <bench" + std::to_string(i) + "@example.org>\r\n";
  if (i > 1) {
    m += "In-Reply-To: <bench" + std::to_string(i - 1) + "@example.org>\r\n";
    m += "References: <bench" + std::to_string(std::max(1, i - 2)) + "@example.org> <bench" + std::to_string(i - 1) +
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

// The mailbox is written as Maildir files: appending 50,000 messages one by one would take
// longer than the measurement.
bool fillMailbox() {
  const fs::path box = fs::path(kDir) / "mail/main" / kUser / "Maildir/INBOX";
  std::error_code ec;
  fs::create_directories(box / "cur", ec);
  fs::create_directories(box / "new", ec);
  fs::create_directories(box / "tmp", ec);
  for (int i = 1; i <= kMessages; ++i) {
    std::ofstream out(box / "new" / (std::to_string(1700000000 + i) + ".M" + std::to_string(i) + ".bench"),
                      std::ios::binary);
    const std::string m = message(i);
    out.write(m.data(), std::streamsize(m.size()));
    if (!out) return false;
  }
  const passwd* pw = getpwnam("dovecot");
  if (!pw) return false;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(kDir) / "mail/main" / kUser, ec))
    if (chown(e.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) return false;
  return chown((fs::path(kDir) / "mail/main" / kUser).c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

std::unique_ptr<MCOIMAPSession> session() {
  auto s = std::make_unique<MCOIMAPSession>();
  s->setHostname(QStringLiteral("127.0.0.1"));
  s->setPort(kPortBase);
  s->setUsername(QString::fromLatin1(kUser));
  s->setPassword(QString::fromLatin1(kPassword));
  s->setTimeout(120);
  return s;
}

// The chunks, newest first.
std::vector<std::pair<uint32_t, uint32_t>> chunks(uint32_t highest) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (int64_t end = highest; end >= 1; end -= kChunk) out.push_back({uint32_t(std::max<int64_t>(1, end - kChunk + 1)), uint32_t(end)});
  return out;
}

// The layer's way: the chunks through the chunked fetch, which sends each chunk's command before
// converting the one before; returns the messages seen, the client thread's CPU time and the
// FETCH line it sent.
double layerFetch(uint32_t highest, size_t* count, double* cpuSeconds, QByteArray* commandTemplate) {
  auto s = session();
  QByteArray firstFetch;
  // Only the warm-up pass logs: a logger copies every chunk read, which is no cost of the layer.
  if (commandTemplate)
    s->setConnectionLogger([&](void*, int type, const QByteArray& data) {
      if (type == 1 && firstFetch.isEmpty() && data.contains(" UID FETCH ")) firstFetch = data;
    });
  if (Error e = s->selectIfNeeded(QStringLiteral("INBOX"))) {
    std::fprintf(stderr, "layer: %s\n", qPrintable(e.description));
    return -1;
  }
  const uint32_t kind = MCOIMAPMessagesRequestKindFlags | MCOIMAPMessagesRequestKindHeaders |
                        MCOIMAPMessagesRequestKindStructure | MCOIMAPMessagesRequestKindInternalDate;
  std::vector<MCOIndexSet> sets;
  for (const auto& [first, last] : chunks(highest)) sets.push_back(MCOIndexSet::indexSetWithRange(RangeMake(first, last - first)));
  *count = 0;
  const auto start = Clock::now();
  const double cpu = threadCpuSeconds();
  if (Error e = s->fetchMessagesByUIDInChunks(QStringLiteral("INBOX"), kind, sets, [&](size_t, MCOIMAPMessageList&& list) {
        *count += list.size();
        return true;
      })) {
    std::fprintf(stderr, "layer fetch: %s\n", qPrintable(e.description));
    return -1;
  }
  const double t = since(start);
  if (cpuSeconds) *cpuSeconds = threadCpuSeconds() - cpu;
  if (commandTemplate) {
    // "<tag> UID FETCH <set> (<items>)\r\n": keep what follows the set.
    const qsizetype at = firstFetch.indexOf(" UID FETCH ");
    const qsizetype items = firstFetch.indexOf(' ', at + 11);
    *commandTemplate = firstFetch.mid(items).trimmed();
  }
  return t;
}

struct Raw {
  int fd = -1;
  std::string buffer;
  int tag = 0;
  ~Raw() {
    if (fd >= 0) ::close(fd);
  }
  bool connect() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPortBase);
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

double rawFetch(uint32_t highest, const QByteArray& items) {
  Raw raw;
  if (!raw.connect() || !raw.command(std::string("LOGIN ") + kUser + " " + kPassword) || !raw.command("SELECT INBOX"))
    return -1;
  const auto start = Clock::now();
  for (const auto& [first, last] : chunks(highest))
    if (!raw.command("UID FETCH " + std::to_string(first) + ":" + std::to_string(last) + " " + items.toStdString()))
      return -1;
  return since(start);
}

}  // namespace

int main() {
  if (runScript("start") != 0) {
    std::fprintf(stderr, "could not start the benchmark's Dovecot\n");
    return 1;
  }
  int status = 1;
  do {
    {
      auto s = session();  // the first log-in makes the user's Maildir
      if (Error e = s->loginIfNeeded()) {
        std::fprintf(stderr, "login: %s\n", qPrintable(e.description));
        break;
      }
    }
    if (!fillMailbox()) {
      std::fprintf(stderr, "could not write the mailbox\n");
      break;
    }
    auto s = session();
    MCOIMAPFolderInfo info;
    const auto scan = Clock::now();
    if (Error e = s->folderInfo(QStringLiteral("INBOX"), &info); e || info.messageCount != uint32_t(kMessages)) {
      std::fprintf(stderr, "select: %s (%u messages)\n", qPrintable(e.description), info.messageCount);
      break;
    }
    const uint32_t highest = info.uidNext - 1;
    std::fprintf(stderr, "mailbox of %u messages ready (%.1f s)\n", info.messageCount, since(scan));
    // A first pass fills the server's caches, so both clients then read from the same state.
    size_t count = 0;
    QByteArray items;
    if (layerFetch(highest, &count, nullptr, &items) < 0 || items.isEmpty()) break;
    double layer = 1e9, raw = 1e9, cpu = 1e9;
    for (int round = 0; round < 3; ++round) {
      const double r = rawFetch(highest, items);
      double c = 0;
      const double l = layerFetch(highest, &count, &c, nullptr);
      if (r < 0 || l < 0 || count != size_t(kMessages)) {
        std::fprintf(stderr, "round %d failed (raw %.3f, layer %.3f, %zu messages)\n", round, r, l, count);
        raw = -1;
        break;
      }
      raw = std::min(raw, r);
      layer = std::min(layer, l);
      cpu = std::min(cpu, c);
    }
    if (raw < 0) break;
    std::printf("layer_fetch_s: %.3f\n", layer);
    std::printf("raw_fetch_s: %.3f\n", raw);
    std::printf("fetch_ratio: %.3f\n", layer / raw);
    std::printf("client_us_per_msg: %.2f\n", cpu * 1e6 / double(kMessages));
    status = 0;
  } while (false);
  runScript("stop");
  return status;
}
