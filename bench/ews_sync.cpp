// The Exchange client's folder synchronisation and name resolution over the stand-in
// (tests/servers/ews_server.py, plain http on loopback), each against libcurl's easy interface
// posting the same envelopes on a kept connection plus a bare libxml2 SAX pass over each answer,
// in the same run:
// - a folder of 10,000 items synchronised in pages of 256 (with the log of its pages: changes,
//   state, resident memory), best of seven rounds;
// - ResolveNames with 20 matches, best of 30 rounds;
// - how soon a cancel ends a ResolveNames whose answer the stand-in holds, worst of five.
#include "backends/exchange/ews/EwsConnection.h"
#include "backends/exchange/ews/EwsDirectory.h"
#include "backends/exchange/ews/EwsSync.h"
#include "BenchEwsCurl.h"
#include "BenchEwsServer.h"
#include "BenchSax.h"
#include "support/ResidentMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace skylark;
using namespace skylark::ews;
using Wall = std::chrono::steady_clock;

namespace {

constexpr int kItems = 10000;
constexpr int kSpan = 256;

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Page {
  int changes = 0;
  QString state;
  double rssMb = 0;
};

// The program's client: the whole folder from no state, page by page; the states it sent.
bool syncAll(EwsConnection& connection, QStringList& sentStates, QList<Page>* log) {
  qsizetype items = 0;
  QString state;
  QSet<QString> seen;
  sentStates.clear();
  for (;;) {
    sentStates << state;
    Error error;
    const auto page = connection.syncFolderItems(QStringLiteral("AAMkBig"), state, kSpan, false, true, true, &error);
    if (!page) {
      std::printf("ews_sync: a page failed: %s\n", qPrintable(error.description));
      return false;
    }
    items += page->created.size();
    if (log) {  // the logged round checks that no item comes twice
      for (const EXItem& item : page->created) {
        if (seen.contains(item.idx)) return false;
        seen.insert(item.idx);
      }
    }
    state = page->syncState;
    if (log) log->append({int(page->created.size()), state, double(skylark::testing::residentBytes()) / (1024.0 * 1024.0)});
    if (!page->moreToSync) break;
  }
  return items == kItems && (!log || seen.size() == kItems);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QTemporaryDir folder;
  const QString logPath = folder.filePath(QStringLiteral("log"));
  bench::EwsServer server;
  if (!server.start(logPath)) {
    std::printf("ews_sync: the stand-in did not start\n");
    return 1;
  }
  auto transport = std::make_shared<EwsTransport>(http::HttpEngine::create(), std::make_shared<EwsAuthPolicy>(),
                                                  bench::aliceEndpoint(server.url()));
  EwsConnection connection(transport);

  // The 10,000-item folder, pages of 256.
  QStringList states;
  QList<Page> pages;
  (void)skylark::testing::resetPeak();
  const qint64 before = skylark::testing::residentBytes();
  if (!syncAll(connection, states, &pages)) return 1;
  const double peakMb = double(skylark::testing::peakResidentBytes() - before) / (1024.0 * 1024.0);
  std::printf("sync_folder_10k_log: %lld pages of at most %d, no item twice\n", static_cast<long long>(pages.size()), kSpan);
  for (qsizetype n = 0; n < pages.size(); ++n)
    if (n < 3 || n + 3 >= pages.size())
      std::printf("  page %lld: %d created, state %s, rss %.1f MiB\n", static_cast<long long>(n + 1), pages[n].changes,
                  qPrintable(pages[n].state), pages[n].rssMb);
    else if (n == 3)
      std::printf("  ...\n");
  std::printf("sync_folder_10k_rss_growth_mb: %.1f (peak over the RSS before the first page)\n", peakMb);

  QList<QByteArray> envelopes;
  for (const QString& s : states) envelopes << syncFolderItemsEnvelope(QStringLiteral("AAMkBig"), s, kSpan, false, true).xmlData();
  bench::EwsCurl curl(server.url(), true);
  double program = 1e300, anchor = 1e300;
  for (int round = 0; round < 7; ++round) {
    auto start = Wall::now();
    if (!syncAll(connection, states, nullptr)) return 1;
    program = std::min(program, ms(Wall::now() - start));
    start = Wall::now();
    for (const QByteArray& e : envelopes) {
      if (!curl.post(e)) {
        std::printf("ews_sync: the anchor's page failed\n");
        return 1;
      }
      bench::barePass(curl.answer);
    }
    anchor = std::min(anchor, ms(Wall::now() - start));
  }
  std::printf("sync_folder_10k_ms: %.1f\n", program);
  std::printf("sync_folder_10k_anchor_ms: %.1f (anchor: libcurl easy posting the same %lld envelopes + bare SAX passes)\n", anchor,
              static_cast<long long>(envelopes.size()));
  std::printf("sync_folder_10k_ratio: %.3f (limit 1.3)\n", program / anchor);

  // ResolveNames with 20 matches (the stand-in's "many" directory).
  auto manyTransport = std::make_shared<EwsTransport>(http::HttpEngine::create(), std::make_shared<EwsAuthPolicy>(),
                                                      bench::aliceEndpoint(server.url(QStringLiteral("many"))));
  EwsConnection names(manyTransport);
  bench::EwsCurl manyCurl(server.url(QStringLiteral("many")), true);
  const QByteArray resolveEnvelope = resolveNamesEnvelope(QStringLiteral("morgan")).xmlData();
  double resolve = 1e300, resolveAnchor = 1e300;
  qsizetype matches = 0;
  for (int round = 0; round < 30; ++round) {
    Error error;
    auto start = Wall::now();
    const auto got = names.resolveNames(QStringLiteral("morgan"), &error);
    resolve = std::min(resolve, ms(Wall::now() - start));
    matches = got ? got->size() : -1;
    start = Wall::now();
    if (!manyCurl.post(resolveEnvelope)) return 1;
    bench::barePass(manyCurl.answer);
    resolveAnchor = std::min(resolveAnchor, ms(Wall::now() - start));
  }
  std::printf("resolve_names_matches: %lld\n", static_cast<long long>(matches));
  std::printf("resolve_names_ms: %.3f\n", resolve);
  std::printf("resolve_names_anchor_ms: %.3f (anchor: libcurl easy, the same envelope + bare SAX pass)\n", resolveAnchor);
  std::printf("resolve_names_ratio: %.3f (limit 1.3)\n", resolve / resolveAnchor);
  if (matches != 20) return 1;

  // A cancel while the stand-in holds the answer: from the cancel to the call's return.
  const auto heldCount = [&] {
    QFile f(logPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count("op=ResolveNames held") : 0;
  };
  double cancelWorst = 0;
  for (int round = 0; round < 5; ++round) {
    const qsizetype heldBefore = heldCount();
    std::atomic<bool> ended{false};
    Wall::time_point returned;
    std::optional<QList<EXResolution>> held;
    std::thread caller([&] {
      Error error;
      held = names.resolveNames(QStringLiteral("hold"), &error);
      returned = Wall::now();
      ended = true;
    });
    const auto deadline = Wall::now() + std::chrono::seconds(10);
    while (heldCount() == heldBefore && Wall::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto cancelled = Wall::now();
    names.cancelCurrentRequest();
    caller.join();
    if (held) {
      std::printf("ews_sync: a cancelled ResolveNames reported matches\n");
      return 1;
    }
    cancelWorst = std::max(cancelWorst, ms(returned - cancelled));
    Error error;
    if (!names.resolveNames(QStringLiteral("morgan"), &error)) {
      std::printf("ews_sync: the call after a cancel failed\n");
      return 1;
    }
  }
  std::printf("resolve_cancel_ms: %.2f (worst of 5, from the cancel to the return; limit 100)\n", cancelWorst);
  curl_global_cleanup();
  return 0;
}
