// An Exchange account's first synchronisation and the ticks after it, over the stand-in
// (tests/servers/ews_server.py, plain http on loopback) with an Inbox of 50,000 messages and ten
// folders of 1,000 (`bench_exchange_sync [inbox] [per-folder]`), against a plain libcurl replay of
// the same requests (the same SyncFolderItems pages and GetItem batches, each answer read by a bare
// SAX pass) in the same run:
// - sync_to_serve: the account's first sync of every folder, indexed and stored, ÷ the replay;
// - first_rows_ms: from the start to 50 Inbox messages stored, and ÷ the replay's time to its
//   first Inbox page and 50 messages;
// - quiet_sync_requests / quiet_sync_ms / quiet_new_connections: Inbox ticks with no change (the
//   median of several), against the replay's one page with the last state (its median, taken
//   between the ticks);
// - changes_5000_requests: a tick after another device marked 5,000 Inbox messages read, and
//   whether it asked for any message;
// - first_sync_main_stall_max_ms: the main thread's longest pause while the first sync runs beside it;
// - max_in_flight: the most requests of the account the stand-in answered at once;
// - idle_cpu_s: the process's CPU over 60 s with the account open and nothing asked of it.
#include "BenchEwsCurl.h"
#include "BenchExchangeAccount.h"
#include "BenchEwsServer.h"
#include "BenchSax.h"
#include "accounts/AccountTestSupport.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/ews/EwsItems.h"
#include "backends/exchange/ews/EwsSync.h"
#include "model/FolderModel.h"
#include "model/MessageDetails.h"
#include "model/ModelServices.h"
#include "support/InstallKeyForTesting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include <sys/resource.h>

using namespace skylark;
using namespace skylark::bench;
using Wall = std::chrono::steady_clock;

namespace {

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

QJsonObject control(int port, const QString& command, const QJsonObject& args) {
  QProcess client;
  client.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/ews_mailbox.py"), QStringLiteral("control"),
                                                    QStringLiteral("http://127.0.0.1:%1").arg(port), command,
                                                    QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))});
  if (!client.waitForFinished(600000) || client.exitCode() != 0) return {};
  return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

// The stand-in's request lines so far.
QStringList logLines(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{};
}
QSet<QString> connectionsIn(const QStringList& lines) {
  QSet<QString> out;
  for (const QString& l : lines) out.insert(l.section(QLatin1Char(' '), 0, 0));
  return out;
}

// The replay: one folder from no state, its pages of 512, then its items newest first in GetItem
// batches of 10, every answer read by a bare SAX pass. `firstRows`: when the first page and the
// first 50 items were in.
bool replayFolder(EwsCurl& curl, const QString& folderId, bool distinguished, QString* lastState, Wall::time_point* firstRows) {
  static const QRegularExpression stateRe(QStringLiteral("<m:SyncState>([^<]*)</m:SyncState>"));
  static const QRegularExpression idRe(QStringLiteral("<t:ItemId Id=\"([^\"]*)\""));
  static const QRegularExpression lastRe(QStringLiteral("<m:IncludesLastItemInRange>true<"));
  QString state;
  QStringList ids;
  bool firstPage = true;
  for (;;) {
    if (!curl.post(ews::syncFolderItemsEnvelope(folderId, state, ExchangeAccount::kPageSpan, distinguished, true).xmlData())) return false;
    barePass(curl.answer);
    const QString answer = QString::fromUtf8(curl.answer);
    const auto found = stateRe.match(answer);
    if (!found.hasMatch()) return false;
    state = found.captured(1);
    for (auto it = idRe.globalMatch(answer); it.hasNext();) ids << it.next().captured(1);
    const bool last = lastRe.match(answer).hasMatch();
    if (firstPage && firstRows) {
      // As the account does: the newest 50 of the first page before the rest of the ids.
      for (qsizetype at = 0; at < std::min<qsizetype>(50, ids.size()); at += ExchangeAccount::kFetchSpan) {
        if (!curl.post(ews::getItemsMimeEnvelope(ids.mid(at, ExchangeAccount::kFetchSpan), true).xmlData())) return false;
        barePass(curl.answer);
      }
      *firstRows = Wall::now();
      ids = ids.mid(50);
    }
    firstPage = false;
    if (last) break;
  }
  for (qsizetype at = 0; at < ids.size(); at += ExchangeAccount::kFetchSpan) {
    if (!curl.post(ews::getItemsMimeEnvelope(ids.mid(at, ExchangeAccount::kFetchSpan), true).xmlData())) return false;
    barePass(curl.answer);
  }
  if (lastState) *lastState = state;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int inboxCount = argc > 1 ? std::max(60, atoi(argv[1])) : 50000;
  const int perFolder = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QTemporaryDir root;
  const QString logPath = root.filePath(QStringLiteral("ews.log"));
  EwsServer server;
  if (!server.start(logPath)) {
    std::printf("exchange_sync: the stand-in did not start\n");
    return 1;
  }
  if (control(server.port, QStringLiteral("bulk"), {{"folder", "AAMkInbox"}, {"count", inboxCount}}).isEmpty()) return 1;
  QStringList folderIds;
  for (int n = 0; n < 10; ++n) {
    const QString id = QStringLiteral("AAMkBench%1").arg(n);
    folderIds << id;
    if (control(server.port, QStringLiteral("add_folder"), {{"id", id}, {"name", QStringLiteral("Bench %1").arg(n)}}).isEmpty() ||
        control(server.port, QStringLiteral("bulk"), {{"folder", id}, {"count", perFolder}}).isEmpty())
      return 1;
  }

  accountstest::AccountEnv env;
  const InstallKey key = skylark::testing::installKeyForTesting();
  ModelServices services = ModelServices::get();
  services.details = std::make_shared<MessageDetails>();
  ModelServices::install(key, services);
  ExchangeConnections connections(key);
  const ProviderPtr provider = aliceExchangeProvider(server.url().toString());

  std::atomic<int> inboxStored{0};
  std::atomic<bool> firstRowsSeen{false};
  Wall::time_point start, firstRows;
  ExchangeNeighbours neighbours;
  neighbours.added = [&](const FolderPtr& f, const QList<LightModelPtr>& added) {
    if (f && f->standardFolderid() == kFolderInbox && (inboxStored += int(added.size())) >= 50 && !firstRowsSeen.exchange(true))
      firstRows = Wall::now();
  };
  auto account = std::make_shared<ExchangeAccount>(neighbours);
  account->setProvider(provider);
  if (!account->CreateAccount()) return 1;
  std::promise<void> loaded;
  account->LoadAccount(false, [&loaded] { loaded.set_value(); });
  if (loaded.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) return 1;

  // The account's first sync: the tree, then every mail folder, Inbox first, stored.
  start = Wall::now();
  if (account->ListFolders().error) return 1;
  // The sync runs off the main thread, as in the program; the main thread turns its event loop
  // meanwhile and notes its longest pause.
  auto syncing = std::async(std::launch::async, [&account] { return account->SyncAllFolders(); });
  double stallMs = 0;
  for (auto turned = Wall::now(); syncing.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;) {
    QCoreApplication::processEvents();
    const auto now = Wall::now();
    stallMs = std::max(stallMs, ms(now - turned));
    turned = now;
  }
  int stored = 0;
  for (const ExchangeFolderReport& r : syncing.get()) {
    if (r.error) {
      std::printf("exchange_sync: a folder's sync failed: %s\n", qPrintable(r.error.description));
      return 1;
    }
    stored += r.stored;
  }
  const double firstSyncMs = ms(Wall::now() - start);
  const double firstRowsMs = ms(firstRows - start);
  const int peakInFlight = control(server.port, QStringLiteral("peak_in_flight"), {}).value(QStringLiteral("peak")).toInt(-1);

  // The replay of the same requests.
  EwsCurl curl(server.url(), true);
  Wall::time_point replayFirstRows;
  QString inboxState;
  const auto replayStart = Wall::now();
  const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
  if (!inbox || !replayFolder(curl, inbox->uniqueIdx(), false, &inboxState, &replayFirstRows)) return 1;
  for (const FolderPtr& f : account->AllRealFolders())
    if (!f->uniqueIdx().isEmpty() && f != inbox && !replayFolder(curl, f->uniqueIdx(), false, nullptr, nullptr)) return 1;
  const double replayMs = ms(Wall::now() - replayStart);
  const double replayFirstRowsMs = ms(replayFirstRows - replayStart);

  // Quiet ticks of the Inbox, each followed by the replay's one page with the last state; the
  // medians of both, so one tick caught by the machine's load does not make the figure.
  constexpr int kQuietTicks = 9;
  const QStringList beforeQuiet = logLines(logPath);
  std::vector<double> quietTimes, quietReplayTimes;
  ExchangeFolderReport quiet;
  QStringList quietLines;  // the account's requests only, not the replay's
  for (int i = 0; i < kQuietTicks; ++i) {
    const qsizetype logged = logLines(logPath).size();
    auto quietStart = Wall::now();
    quiet = account->SyncFolder(inbox);
    quietTimes.push_back(ms(Wall::now() - quietStart));
    if (quiet.error) return 1;
    quietLines += logLines(logPath).mid(logged);
    quietStart = Wall::now();
    if (!curl.post(ews::syncFolderItemsEnvelope(inbox->uniqueIdx(), inboxState, 512, false, true).xmlData())) return 1;
    barePass(curl.answer);
    quietReplayTimes.push_back(ms(Wall::now() - quietStart));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double quietMs = median(quietTimes);
  const double quietReplayMs = median(quietReplayTimes);
  const QSet<QString> known = connectionsIn(beforeQuiet);
  int quietNew = 0;
  for (const QString& c : connectionsIn(quietLines))
    if (!known.contains(c)) ++quietNew;

  // Another device reads 5,000 Inbox messages.
  if (control(server.port, QStringLiteral("mark_many"), {{"folder", "AAMkInbox"}, {"count", std::min(5000, inboxCount)}, {"read", true}})
          .isEmpty())
    return 1;
  const QStringList beforeChanges = logLines(logPath);
  const ExchangeFolderReport changes = account->SyncFolder(inbox);
  const QStringList changeLines = logLines(logPath).mid(beforeChanges.size());

  std::printf("exchange_sync: Inbox %d, ten folders of %d; %d messages stored\n", inboxCount, perFolder, stored);
  std::printf("first_sync_ms: %.0f\n", firstSyncMs);
  std::printf("first_sync_replay_ms: %.0f (anchor: libcurl easy replaying the same pages and GetItem batches + bare SAX passes)\n", replayMs);
  std::printf("sync_to_serve: %.2f (limit 3.0)\n", firstSyncMs / replayMs);
  std::printf("first_rows_ms: %.1f (limit 300)\n", firstRowsMs);
  std::printf("first_rows_replay_ms: %.1f\n", replayFirstRowsMs);
  std::printf("first_rows_ratio: %.2f (limit 4)\n", firstRowsMs / replayFirstRowsMs);
  std::printf("quiet_sync_requests: %.2f (limit 1; a tick, over %d ticks)\n", double(quietLines.filter(QStringLiteral(" op=")).size()) / kQuietTicks, kQuietTicks);
  std::printf("quiet_sync_ms: %.2f (median of %d ticks)\n", quietMs, kQuietTicks);
  std::printf("quiet_sync_replay_ms: %.2f (median of %d)\n", quietReplayMs, kQuietTicks);
  std::printf("quiet_sync_ratio: %.2f (limit 2)\n", quietMs / quietReplayMs);
  std::printf("quiet_new_connections: %d (limit 0)\n", quietNew);
  std::printf("changes_5000_changed: %d\n", changes.changed);
  std::printf("changes_5000_requests: %lld (limit 10)\n", static_cast<long long>(changeLines.filter(QStringLiteral(" op=")).size()));
  std::printf("changes_5000_getitem_requests: %lld (limit 0)\n", static_cast<long long>(changeLines.filter(QStringLiteral("op=GetItem")).size()));
  std::printf("first_sync_main_stall_max_ms: %.1f (limit 50)\n", stallMs);
  std::printf("max_in_flight: %d (limit 3; the most requests the stand-in answered at once)\n", peakInFlight);
  // The account open and synced, nothing asked of it for 60 s.
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  QEventLoop idle;
  QTimer::singleShot(std::chrono::seconds(60), &idle, &QEventLoop::quit);
  idle.exec();
  getrusage(RUSAGE_SELF, &after);
  const auto cpu = [](const rusage& r) { return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6; };
  std::printf("idle_cpu_s: %.3f (60 s; limit 0.05)\n", cpu(after) - cpu(before));
  (void)quiet;
  (void)account->CloseDb();
  curl_global_cleanup();
  return 0;
}
