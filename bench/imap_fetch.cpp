// How fast the IMAP layer fetches a large folder's headers and structures, against a plain
// socket client that sends the same commands and only reads to the tagged OK. Starts its own
// Dovecot (the test servers' scripts on a port base of its own) with 50,000 generated messages.
// The layer fetches as the folder synchronisation does: chunks of ten UIDs, newest first, through
// the chunked fetch; client_us_per_msg is the CPU time of the fetching thread per message.
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MCOIMAPSession.h"

#include <QByteArray>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchImapServer.h"

using namespace skylark;
using namespace skylark::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 50000;
constexpr int kChunk = 10;  // new mail is fetched newest first, ten UIDs at a time
// Its own base and folder: the transfer benchmark's servers live on 32600.
const int kPortBase = bench::benchPortBase(bench::default_ports::kImapFetch);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const char* kUser = "user60";
const char* kPassword = "secret-user60";

int runScript(const std::string& script) { return bench::runScript(script, kDir, kPortBase); }

// The mailbox is written as Maildir files: appending 50,000 messages one by one would take
// longer than the measurement.
bool fillMailbox() {
  return writeMaildir(fs::path(kDir) / "mail/main" / kUser / "Maildir/INBOX", kMessages, "bench") &&
         giveToDovecot(fs::path(kDir) / "mail/main" / kUser);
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

double rawFetch(uint32_t highest, const QByteArray& items) {
  RawImap raw;
  if (!raw.connect(kPortBase) || !raw.command(std::string("LOGIN ") + kUser + " " + kPassword) || !raw.command("SELECT INBOX"))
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
