// The reset of an Exchange folder: the Inbox of 50,000 stored items (`bench_exchange_reset
// [items]`) read again after the loopback EWS stand-in refused its state, against the same
// SyncFolderItems passes (512 changes a page, from no state) posted by libcurl's easy interface on
// a kept, signed-in connection with their states read by a plain pattern, in the same run. Prints
// reset_50k_s, reset_replay_s and their ratio (limit 2.0), reset_downloads (GetItem requests of
// the reset; limit 0), and backoff_min_gap_ms: the least time between two requests while every
// request was answered busy with a back-off of 2,000 ms for six seconds (limit 2,000).
#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include "BenchEwsCurl.h"
#include "BenchEwsServer.h"
#include "backends/exchange/ews/EwsSync.h"
#include "support/ExchangeCrashRun.h"

using namespace skylark;
using Wall = std::chrono::steady_clock;

namespace {

double seconds(Wall::duration d) { return std::chrono::duration<double>(d).count(); }


}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 50000;
  QTemporaryDir tmp;
  const QString log = tmp.filePath(QStringLiteral("log"));
  bench::EwsServer server;
  if (!server.start(log)) {
    std::fprintf(stderr, "the EWS stand-in did not start\n");
    return 2;
  }
  skylark::testing::exchangecrash::HttpAccount alice;
  if (!alice.open(tmp.filePath(QStringLiteral("data")), server.port) || alice.account->ListFolders().error) {
    std::fprintf(stderr, "alice's account did not open\n");
    return 2;
  }
  const std::shared_ptr<ExchangeAccount>& account = alice.account;
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  if (!inbox || server.control(QStringLiteral("bulk"), {{"folder", "AAMkInbox"}, {"count", items}}).isEmpty()) return 2;
  auto start = Wall::now();
  const ExchangeFolderReport first = account->SyncFolder(inbox);
  const double firstS = seconds(Wall::now() - start);
  if (first.error || first.stored < items) {
    std::fprintf(stderr, "the first sync failed (%d stored): %s\n", first.stored, qPrintable(first.error.description));
    return 1;
  }

  // The reset.
  const qsizetype fetchesBefore = server.logLines(QStringLiteral("op=GetItem"));
  if (server.control(QStringLiteral("invalidate"), {{"folder", "AAMkInbox"}}).isEmpty()) return 2;
  start = Wall::now();
  const ExchangeFolderReport reset = account->SyncFolder(inbox);
  const double resetS = seconds(Wall::now() - start);
  if (reset.error || !reset.resetEnded) {
    std::fprintf(stderr, "the reset failed: %s\n", qPrintable(reset.error.description));
    return 1;
  }
  const qsizetype downloads = server.logLines(QStringLiteral("op=GetItem")) - fetchesBefore;

  // The same passes by the bare client.
  bench::EwsCurl curl(server.url());
  if (!curl.post(ews::getFolderEnvelope(QStringLiteral("inbox"), true).xmlData())) return 2;
  static const QRegularExpression stateOf(QStringLiteral("<m:SyncState>([^<]*)</m:SyncState>"));
  QString state;
  int pages = 0;
  bool last = false;
  start = Wall::now();
  while (!last && pages < 100000) {
    if (!curl.post(ews::syncFolderItemsEnvelope(inbox->uniqueIdx(), state, ExchangeAccount::kPageSpan, false, true).xmlData())) return 1;
    const QString answer = QString::fromUtf8(curl.answer);
    state = stateOf.match(answer).captured(1);
    last = answer.contains(QLatin1String("<m:IncludesLastItemInRange>true"));
    ++pages;
  }
  const double replayS = seconds(Wall::now() - start);

  // Six seconds of busy answers.
  if (server.control(QStringLiteral("deliver"), {{"subject", "After the busy spell"}}).isEmpty() ||
      server.control(QStringLiteral("busy"), {{"ms", 2000}, {"seconds", 6}}).isEmpty())
    return 2;
  const ExchangeFolderReport waited = account->SyncFolder(inbox);
  QList<double> at;
  for (const QJsonValue& line : server.control(QStringLiteral("snapshot")).value(QStringLiteral("log")).toArray())
    if (line.toString().startsWith(QLatin1String("busy "))) at << line.toString().section(QStringLiteral("at="), 1).toDouble();
  double gap = at.size() > 1 ? 1e9 : 0;
  for (qsizetype i = 1; i < at.size(); ++i) gap = std::min(gap, (at[i] - at[i - 1]) * 1000);

  std::printf("first_sync_%d_s: %.2f\n", items, firstS);
  std::printf("reset_50k_s: %.2f (items: %d, pages: %d, removed: %d)\n", resetS, items, reset.pages, reset.removedByReset);
  std::printf("reset_replay_s: %.2f (pages: %d)\n", replayS, pages);
  std::printf("reset_ratio: %.3f (limit 2.0)\n", resetS / replayS);
  std::printf("reset_downloads: %lld (limit 0)\n", static_cast<long long>(downloads));
  std::printf("backoff_min_gap_ms: %.0f (busy answers: %lld, sync error: %s; limit 2000)\n", gap, static_cast<long long>(at.size()),
              waited.error ? qPrintable(waited.error.description) : "none");
  std::printf("account_errors: %lld (limit 0)\n", static_cast<long long>(account->errorCount()));
  return 0;
}
