// The rebuild of a POP account's store from 10,000 message pairs (6 to 14 KB each, as the mbox
// import's messages), against the import of the same messages from an mbox file into a local
// account, in the same run and on the same disk.
//
// Figures:
//   rebuild_msg_s      pairs added again per second, from the journal to the set-aside folder's removal;
//   import_msg_s       the mbox import's messages per second (its anchor);
//   rate_ratio         rebuild_msg_s ÷ import_msg_s (target ≥ 0.8);
//   rebuild_rss_mb     peak resident memory during the rebuild above the store's after it (target ≤ 100).
// `bench_pop_rebuild [folder] [messages]`: where the stores are made (default a temporary folder, removed at the end),
// and how many messages (default 10,000).
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>

#include <malloc.h>

#include <cstdio>
#include <random>

#include "BenchPop.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/pop_local/LocalImport.h"
#include "backends/pop_local/PopMessageFiles.h"
#include "backends/pop_local/PopRebuild.h"
#include "platform/foundation/PropertyList.h"
#include "store/AccountStore.h"
#include "store/FullTextSearch.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

int kMessages = 10000;

// Message i: 6 to 14 KB of text, as the mbox import's corpus sizes them.
QByteArray message(int i) {
  std::mt19937 rng(uint32_t(i) * 2246822519u + 7);
  const int size = 6 * 1024 + int(rng() % (8 * 1024));
  QByteArray m = "From: Sender " + QByteArray::number(i % 89) + " <sender" + QByteArray::number(i % 89) + "@example.org>\n";
  m += "To: Reader <reader@example.org>\nSubject: Kept message " + QByteArray::number(i) + "\n";
  m += "Date: Mon, 3 Jun 2024 10:" + QByteArray::number(10 + (i / 60) % 50) + ":" + QByteArray::number(10 + i % 50) + " +0200\n";
  m += "Message-ID: <kept" + QByteArray::number(i) + "@example.org>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n";
  QByteArray body;
  while (body.size() < size) body += "Line " + QByteArray::number(body.size()) + " of a kept message, to give it its size.\n";
  return m + body;
}

double secondsOf(const std::function<void()>& work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e9;
}

std::shared_ptr<PopAccount> openPop() {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderPop);
  p->setMail(QStringLiteral("rebuild@example.org"));
  p->setRServer(QStringLiteral("192.0.2.1"));  // never reached: the rebuild needs no server
  auto account = std::make_shared<PopAccount>(std::make_shared<PopNeighbours>());
  account->setProvider(p);
  account->updateSettings([](AccountSettings& s) { s.inboxRefreshTimex = 0; });
  return createdAndLoaded(*account) ? account : nullptr;
}

std::shared_ptr<LocalAccount> openLocal() {
  auto p = ProviderModel::init();
  p->setKeyProvider(300);
  p->setMail(QStringLiteral("anchor@offline.skylark"));
  auto account = std::make_shared<LocalAccount>(std::make_shared<PopNeighbours>());
  account->setProvider(p);
  account->setRowid(21);
  account->updateSettings([](AccountSettings& s) { s.typex = 3; });
  return createdAndLoaded(*account) ? account : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Never in the checkout: the stores and the mbox go to a scratch folder unless a folder is given.
  QTemporaryDir scratch;
  const QString given = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (given.isEmpty() && !scratch.isValid()) {
    std::fprintf(stderr, "no temporary folder could be made: %s\n", qPrintable(scratch.errorString()));
    return 2;
  }
  const QString folder = QDir(given.isEmpty() ? scratch.path() : given).absolutePath();
  if (argc > 2) kMessages = std::max(100, std::atoi(argv[2]));
  const QString stores = folder + QStringLiteral("/stores");
  QDir(stores).removeRecursively();  // what an interrupted run left
  QDir().mkpath(stores);
  accountstest::AccountEnv env;
  env.install([&](AccountServices& s) { s.dataRoot = stores; });
  PopBenchRecords records;

  // ---- The anchor: the same messages imported from an mbox file into a local account ----
  const QString mbox = folder + QStringLiteral("/kept.mbox");
  {
    QFile f(mbox);
    if (!f.open(QIODevice::WriteOnly)) return 2;
    for (int i = 0; i < kMessages; ++i) f.write("From sender@example.org Mon Jun  3 10:00:00 2024\n" + message(i) + "\n");
  }
  double importS = 0;
  qint64 imported = 0;
  {
    const auto local = openLocal();
    if (!local) return 3;
    importS = secondsOf([&] {
      imported = LocalImport(local).ImportPaths({mbox}, local->GetStandardFolder(kFolderInbox)).added;
      local->store()->search().Flush();
    });
    (void)local->CloseDb();
  }
  QDir(stores).removeRecursively();
  QFile::remove(mbox);
  malloc_trim(0);

  // ---- The rebuild: the same messages as the pairs of a POP account's store ----
  const auto pop = openPop();
  if (!pop) return 3;
  const QString root = pop->files()->root();
  for (int i = 0; i < kMessages; ++i) {
    const qint64 rowid = i + 1;
    QFile eml(pop->files()->emlPath(rowid));
    if (!eml.open(QIODevice::WriteOnly)) return 4;
    eml.write(message(i));
    QVariantMap meta{{QStringLiteral("Folders"), QStringList{QStringLiteral("Inbox")}}, {QStringLiteral("Flags"), 2},
                     {QStringLiteral("Uid"), QStringLiteral("UIDL%1").arg(i)}};
    Error e;
    QFile plist(pop->files()->plistPath(rowid));
    if (!plist.open(QIODevice::WriteOnly)) return 4;
    plist.write(PropertyList::toData(meta, PropertyList::Format::Xml, &e));
  }
  malloc_trim(0);
  PopRebuildReport report;
  double rebuildS = 0;
  const double peak = peakResidentDuring([&] {
    rebuildS = secondsOf([&] {
      report = pop->Rebuild();
      pop->store()->search().Flush();
    });
  });
  malloc_trim(0);
  const double storeRss = residentMb();
  const double rebuildRate = double(report.readded) / rebuildS, importRate = double(imported) / importS;
  std::printf("messages: %d\n", kMessages);
  std::printf("import_s: %.2f\nimport_added: %lld\nimport_msg_s: %.0f\n", importS, (long long)imported, importRate);
  std::printf("rebuild_s: %.2f\nrebuild_readded: %lld\nrebuild_skipped: %lld\nrebuild_msg_s: %.0f\n", rebuildS,
              (long long)report.readded, (long long)report.skipped, rebuildRate);
  std::printf("rate_ratio: %.3f\n", rebuildRate / importRate);
  std::printf("store_rss_mb: %.0f\nrebuild_peak_rss_mb: %.0f\nrebuild_rss_mb: %.0f\n", storeRss, peak, peak - storeRss);
  std::printf("last_line: %s\n", qPrintable(report.lastLine()));
  (void)pop->CloseDb();
  QDir(stores).removeRecursively();
  return report.error.ok() ? 0 : 5;
}
