// The import of a 1-GB mbox of 100,000 messages (6 to 14 KB) carrying the traps mbox files carry:
// quoted and unquoted "From " lines in bodies, Content-Length headers right and wrong, a 2-MB
// line, NUL bytes, 101 messages without Message-ID and 99 reusing one with other content, CRLF
// messages and messages marked deleted. In a folder given, the file is written once and kept.
//
// Figures, each against its anchor in the same run:
//   split_ratio       reading, splitting, unquoting, keying and the Message-ID of every message
//                     (keyed as the import keys them, on the keyer's threads beside the reader)
//                     ÷ a bare read() of the file in 1-MiB blocks (best of alternating rounds);
//   import_ratio      the whole import into an empty local account, until its search rows are
//                     written ÷ the same messages, parsed beforehand, handed to AddMessagesDb
//                     in batches of 500 from memory until their search rows are written;
//   import_rss_mb     resident memory the import held above the store's after the anchor;
//   again_ratio       a second import of the file ÷ the split figure, with what it added.
// `bench_mbox_import [folder] [messages]`: where the file is kept, with the stores while they are
// measured (by default, or given as "", a temporary folder, removed with all of it at the end),
// and how many messages it holds (default 100,000; the stores take about 45 KB a message, each
// removed once measured). SKYLARK_BENCH_ONLY=split stops after the split figure.
#include "support/InstallKeyForTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

#include "BenchPop.h"
#include "BenchStats.h"
#include "backends/pop_local/ImportKey.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/pop_local/LocalImport.h"
#include "backends/pop_local/MboxReader.h"
#include "model/LightModelExtension.h"
#include "store/AccountStore.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

int kMessages = 100000;
constexpr int kRounds = 3;

double seconds(const std::function<void()>& work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e9;
}

// Message i with its separator, as a writer of mbox files would have put it.
std::string mboxMessage(int i) {
  std::mt19937 rng(uint32_t(i) * 2246822519u + 7);
  const int size = 6 * 1024 + int(rng() % (8 * 1024));
  const bool crlf = i % 97 == 5;
  std::string m = "From sender" + std::to_string(i % 89) + "@example.org Mon Jun  3 10:" + std::to_string(10 + i % 50) + ":00 2024\n";
  std::string h = "Received: from relay" + std::to_string(i % 7) + ".example.org by mx.example.org; Mon, 3 Jun 2024 10:00:00 +0200\n";
  h += "From: Sender " + std::to_string(i % 89) + " <sender" + std::to_string(i % 89) + "@example.org>\n";
  h += "To: Reader <reader@example.org>\nSubject: Archived message " + std::to_string(i) + "\n";
  h += "Date: Mon, 3 Jun 2024 " + std::to_string(10 + (i / 3600) % 12) + ":" + std::to_string(10 + (i / 60) % 50) + ":" +
       std::to_string(10 + i % 50) + " +0200\n";
  if (i % 991 == 3) {
    // 101 without Message-ID
  } else if (i % 1009 == 7) {
    h += "Message-ID: <reused@example.org>\n";  // 99 reusing one with other content
  } else {
    h += "Message-ID: <archive" + std::to_string(i) + "@example.org>\n";
  }
  h += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n";
  if (i % 3 == 0) h += "Status: RO\nX-Mozilla-Status: 0001\n";
  std::string body;
  while (int(body.size()) < size) body += "Line " + std::to_string(body.size()) + " of an archived message, to give it its size.\n";
  if (i % 50 == 1) body += "\n>From a quoted line\n";          // 2,000 lines to unquote
  if (i % 211 == 2) body += "mid-paragraph\nFrom here Mon Jun  3 10:00:00 2024 not a separator\n";
  if (i == 4242) body += std::string(2 * 1024 * 1024, 'w') + "\n";  // a 2-MB line
  if (i % 5003 == 11) body += std::string("nul\0bytes\n", 10);
  if (i % 250 == 9) {
    // 400 with a Content-Length header; every tenth of them wrong
    const size_t len = i % 2500 == 9 ? body.size() + 70000 : body.size();
    h += "Content-Length: " + std::to_string(len) + "\n";
  }
  std::string msg = h + "\n" + body;
  if (crlf) {
    std::string out;
    for (char c : msg) {
      if (c == '\n') out += '\r';
      out += c;
    }
    msg = out;
  }
  // The writer quotes ">From " and "From " body lines (mboxrd) except where a length covers them.
  if (!(i % 250 == 9 && i % 2500 != 9)) {
    std::string quoted;
    size_t pos = 0;
    while (pos < msg.size()) {
      size_t nl = msg.find('\n', pos);
      if (nl == std::string::npos) nl = msg.size() - 1;
      std::string line = msg.substr(pos, nl - pos + 1);
      size_t k = 0;
      while (k < line.size() && line[k] == '>') ++k;
      if (line.compare(k, 5, "From ") == 0 && pos > 0 && msg[pos - 2] == '\n') line = ">" + line;
      quoted += line;
      pos = nl + 1;
    }
    msg = quoted;
  }
  return m + msg + (crlf ? "\r\n" : "\n");
}

bool writeMbox(const QString& path) {
  if (QFileInfo::exists(path)) return true;
  QFile f(path + QStringLiteral(".part"));
  if (!f.open(QIODevice::WriteOnly)) return false;
  for (int i = 0; i < kMessages; ++i) {
    std::string m = mboxMessage(i);
    if (i % 12011 == 13) m.insert(m.find('\n') + 1, "X-Mozilla-Status: 0009\n");  // deleted, not yet compacted
    if (f.write(m.data(), qint64(m.size())) != qint64(m.size())) return false;
  }
  f.close();
  return QFile::rename(path + QStringLiteral(".part"), path);
}

qint64 bareRead(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<char> buf(MboxReader::kBlock);
  qint64 total = 0;
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += n;
  ::close(fd);
  return total;
}

qint64 split(const QString& path, qint64* unquoted) {
  Error e;
  auto reader = MboxReader::open(path, &e);
  if (!reader) return -1;
  qint64 n = 0;
  QSet<QByteArray> keys;
  // Keyed as the import keys them: on the keyer's threads while the reader splits on.
  ImportKeyer keyer(ImportKeyer::kHelpers);
  while (auto m = reader->next()) {
    keyer.add(m->data);
    if (keyer.full()) keys.insert(keyer.take().key);
    ++n;
  }
  while (keyer.waiting() > 0) keys.insert(keyer.take().key);
  *unquoted = reader->counts().unquoted;
  return keys.size() == n ? n : -n;
}

std::shared_ptr<LocalAccount> openLocal(qint64 rowid) {
  auto p = ProviderModel::init();
  p->setKeyProvider(300);
  p->setMail(QStringLiteral("bench%1@offline.skylark").arg(rowid));
  auto account = std::make_shared<LocalAccount>(std::make_shared<PopNeighbours>());
  account->setProvider(p);
  account->setRowid(rowid);
  account->updateSettings([](AccountSettings& s) { s.typex = 3; });
  return createdAndLoaded(*account) ? account : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Never in the checkout: a 1-GB file and stores of some GB have no place among the sources.
  QTemporaryDir scratch;
  const QString given = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const QString folder = given.isEmpty() ? scratch.path() : given;
  if (given.isEmpty() && !scratch.isValid()) {
    std::fprintf(stderr, "no temporary folder could be made: %s\n", qPrintable(scratch.errorString()));
    return 2;
  }
  if (argc > 2) kMessages = std::max(1000, std::atoi(argv[2]));
  QDir().mkpath(folder);
  const QString path = folder + QStringLiteral("/old-%1.mbox").arg(kMessages);
  if (!writeMbox(path)) {
    std::fprintf(stderr, "the mbox could not be written in %s\n", qPrintable(folder));
    return 2;
  }
  std::printf("mbox_bytes: %lld\n", (long long)QFileInfo(path).size());

  // ---- Split against a bare read, alternating ----
  std::vector<double> reads, splits;
  qint64 messages = 0, unquoted = 0;
  for (int r = 0; r < kRounds; ++r) {
    reads.push_back(seconds([&] { (void)bareRead(path); }));
    splits.push_back(seconds([&] { messages = split(path, &unquoted); }));
  }
  const double splitBest = best(splits), readBest = best(reads);
  std::printf("bare_read_s: %.3f\nsplit_s: %.3f\nsplit_ratio: %.2f\nsplit_messages: %lld\nsplit_unquoted_lines: %lld\n", readBest,
              splitBest, splitBest / readBest, (long long)messages, (long long)unquoted);
  std::fflush(stdout);
  if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QLatin1String("split")) return 0;

  accountstest::AccountEnv env;
  const QString stores = QDir(folder).absoluteFilePath(QStringLiteral("stores"));
  QDir(stores).removeRecursively();  // what an interrupted run left
  env.install([&](AccountServices& s) { s.dataRoot = stores; });
  PopBenchRecords records;

  // ---- The anchor: parsed beforehand, stored from memory until the search rows are written ----
  double anchor = 0, storeRss = 0;
  qint64 anchorStored = 0;
  {
    const auto account = openLocal(11);
    if (!account) return 3;
    const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
    Error e;
    auto reader = MboxReader::open(path, &e);
    QList<LightModelPtr> parsed;
    auto storeParsed = [&] {
      for (qsizetype at = 0; at < parsed.size(); at += 500) {
        const QList<LightModelPtr> batch = parsed.mid(at, 500);
        anchor += seconds([&] { anchorStored += account->messages()->intake().AddMessagesDb(batch, inbox, true).inserted.size(); });
      }
      parsed.clear();
    };
    QList<QByteArray> raw;
    auto parseRaw = [&] {
      QList<LightModelPtr> out(raw.size());
      std::vector<std::thread> pool;
      for (int t = 0; t < 6; ++t)
        pool.emplace_back([&, t] {
          for (qsizetype i = t; i < raw.size(); i += 6) {
            const ImportKey::Digest d = ImportKey::Of(raw[i]);
            out[i] = LightModel::initWitCore2Message(raw[i], d.messageId.isEmpty() ? ImportKey::MissingId(d.key) : QString(), account);
            if (out[i] && !d.messageId.isEmpty() && d.messageId.contains(QStringLiteral("reused")))
              out[i]->_realExt()->messageId.set(ImportKey::SecondId(d.key, d.messageId));
          }
        });
      for (auto& t : pool) t.join();
      for (const LightModelPtr& m : out)
        if (m) parsed << m;
      raw.clear();
    };
    while (auto m = reader->next()) {
      raw << m->data;
      if (raw.size() == 5000) {
        parseRaw();
        storeParsed();
      }
    }
    parseRaw();
    storeParsed();
    anchor += seconds([&] { account->store()->search().Flush(); });
    storeRss = residentMb();
    if (!account->CloseDb().ok()) return 4;
  }
  QDir(stores).removeRecursively();  // the disk holds one store at a time
  malloc_trim(0);
  std::printf("anchor_s: %.2f\nanchor_stored: %lld\nstore_rss_mb: %.0f\n", anchor, (long long)anchorStored, storeRss);
  std::fflush(stdout);

  // ---- The import ----
  const auto account = openLocal(12);
  if (!account) return 3;
  const double importStartRss = residentMb();
  ImportSummary first;
  double importS = 0;
  const double peak = peakResidentDuring([&] {
    importS = seconds([&] {
      LocalImport import(account);
      first = import.ImportPaths({path}, account->GetStandardFolder(kFolderInbox));
      account->store()->search().Flush();
    });
  });
  std::printf("import_s: %.2f\nimport_ratio: %.3f\nimport_added: %lld\nimport_skipped: %lld\nimport_failed: %lld\n", importS,
              importS / anchor, (long long)first.added, (long long)first.skippedCount(), (long long)first.failed);
  std::printf("import_start_rss_mb: %.0f\nimport_peak_rss_mb: %.0f\nimport_rss_mb: %.0f\nimport_above_own_start_mb: %.0f\n",
              importStartRss, peak, peak - storeRss, peak - importStartRss);
  std::fflush(stdout);

  ImportSummary again;
  const double againS = seconds([&] {
    LocalImport import(account);
    again = import.ImportPaths({path}, account->GetStandardFolder(kFolderInbox));
  });
  std::printf("again_s: %.2f\nagain_ratio: %.3f\nagain_added: %lld\nagain_already: %lld\n", againS, againS / splitBest,
              (long long)again.added, (long long)again.already);
  std::printf("summary: %s\n", qPrintable(first.text()));
  (void)account->CloseDb();
  QDir(stores).removeRecursively();
  return 0;
}
