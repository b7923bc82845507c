// Recorded operations on Exchange mail over the loopback EWS stand-in: 1,000 messages of the Inbox
// marked read, then moved to Projects and back, each record carried as the program carries it (the
// account's events queue, chunks of 50 ids read from the item index, each chunk stored in flight
// before its request), against the same UpdateItem and MoveItem bodies posted by libcurl's easy
// interface on a kept, signed-in connection, in the same run. Prints mark_1000_s, move_1000_s,
// their bare figures and ratios (limit 1.2), move_1000_getitems (GetItem requests the moves and
// the syncs of both folders after them made; limit 0) and record_to_request_ms: a one-message mark
// from its hand-over to the account until its request is at the stand-in, by the arrival time the
// stand-in logs (limit 50).
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "BenchEwsCurl.h"
#include "BenchEwsServer.h"
#include "BenchStats.h"
#include "accounts/OpModel.h"
#include "backends/exchange/account/ExchangeOperations.h"
#include "backends/exchange/ews/EwsChanges.h"
#include "model/FolderModel.h"
#include "store/MessageRows.h"
#include "store/MessageStore.h"
#include "support/ExchangeCrashRun.h"

using namespace skylark;
using Wall = std::chrono::steady_clock;

namespace {

double seconds(Wall::duration d) { return std::chrono::duration<double>(d).count(); }
// The wall clock the stand-in stamps each change's arrival with (at=, seconds since the epoch).
double wallSeconds() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }


// The network is up for the operations whatever the machine's own check says.
struct Online : OperationNeighbours {
  bool Internet() const override { return true; }
};

// As the history records one and changes the records at once (their folder maps written together,
// as the program's moves and marks write them); then carried out and waited for.
OpModelPtr carry(ExchangeAccount& account, qint64 idx, qint64 type, const FolderPtr& from, const FolderPtr& to,
                 const QList<LightModelPtr>& records, qint64 mark = 0, double* handedOver = nullptr) {
  auto op = std::make_shared<OpModel>(type, from, to, mark);
  QList<qint64> uids;
  for (const LightModelPtr& r : records) uids << r->UidForFolderId(from->rowid());
  op->addFolderMessages(std::make_shared<OpFoldersMessages>(from, records, uids));
  op->setIdx(idx);
  QList<LightModelPtr> changed;
  {
    MessageRows::FolderMapCollector collect(account.messages()->rows());
    for (const LightModelPtr& r : records) {
      if (type == kOpTypeMove) {
        r->MoveFolderFrom(from, to);
      } else {
        qint64 flags = r->UidFlagsFolderId(from->rowid()) ? r->UidFlagsFolderId(from->rowid())->flags() : 0;
        if (OpModel::applyMarkToFlags(mark, &flags)) r->SetFolderFlags(from->rowid(), flags);
      }
    }
    changed = collect.take();
  }
  account.UpdateMessagesForFolderUid(changed);
  if (handedOver) *handedOver = wallSeconds();
  if (type == kOpTypeMove) account.MoveMessagesToFolderOpSingle(op);
  else account.MarkMessagesOp(op);
  account.operations()->drain();
  return op;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  constexpr int kItems = 1000;
  QTemporaryDir tmp;
  const QString log = tmp.filePath(QStringLiteral("log"));
  bench::EwsServer server;
  if (!server.start(log)) {
    std::fprintf(stderr, "the EWS stand-in did not start\n");
    return 2;
  }
  skylark::testing::exchangecrash::HttpAccount alice;
  ExchangeNeighbours neighbours;
  neighbours.operations = std::make_shared<Online>();
  if (!alice.open(tmp.filePath(QStringLiteral("data")), server.port, neighbours) || alice.account->ListFolders().error) {
    std::fprintf(stderr, "alice's account did not open\n");
    return 2;
  }
  ExchangeAccount& account = *alice.account;
  const FolderPtr inbox = account.GetStandardFolder(kFolderInbox);
  const FolderPtr projects = account.isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  if (!inbox || !projects || server.control(QStringLiteral("bulk"), {{"folder", "AAMkInbox"}, {"count", kItems}}).isEmpty()) return 2;
  if (account.SyncFolder(inbox).error || account.SyncFolder(projects).error) return 2;
  QList<LightModelPtr> bulk;
  for (const LightModelPtr& r : inbox->Messages())
    if (r->subjectString().startsWith(QStringLiteral("Bulk message"))) bulk << r;
  if (bulk.size() != kItems) {
    std::fprintf(stderr, "%lld bulk messages stored\n", static_cast<long long>(bulk.size()));
    return 2;
  }
  bench::EwsCurl curl(server.url());
  if (!curl.post(ews::getFolderEnvelope(QStringLiteral("inbox"), true).xmlData())) return 2;
  // The items' ids as the index holds them.
  const auto idsIn = [&](const FolderPtr& folder) {
    QStringList ids;
    for (const LightModelPtr& r : bulk) ids << account.index().itemIdFor(r->UidForFolderId(folder->rowid()));
    return ids;
  };
  const auto bareMarks = [&](const QStringList& ids, qint64 code) {
    for (qsizetype at = 0; at < ids.size(); at += ExchangeOperations::kChunk) {
      QList<ews::MarkEntry> entries;
      for (const QString& id : ids.mid(at, ExchangeOperations::kChunk)) entries.append({id, QString()});
      if (!curl.post(ews::markItemsEnvelope(entries, code, nullptr)->xmlData())) return false;
    }
    return true;
  };
  // Moved by the bare client: the new ids its answers give, in order.
  const auto bareMoves = [&](const QStringList& ids, const QString& to, QStringList* moved) {
    static const QRegularExpression newId(QStringLiteral("<t:ItemId Id=\"([^\"]*)\""));
    for (qsizetype at = 0; at < ids.size(); at += ExchangeOperations::kChunk) {
      if (!curl.post(ews::moveItemsEnvelope(to, ids.mid(at, ExchangeOperations::kChunk)).xmlData())) return false;
      for (const auto& m : newId.globalMatch(QString::fromUtf8(curl.answer))) *moved << m.captured(1);
    }
    return true;
  };

  qint64 idx = 0;
  std::vector<double> marks, bareMark, moves, bareMove;
  qsizetype getItems = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = Wall::now();
    if (carry(account, ++idx, kOpTypeMark, inbox, nullptr, bulk, ews::kMarkRead)->status() != kOpStatusCompleted) return 1;
    if (carry(account, ++idx, kOpTypeMark, inbox, nullptr, bulk, ews::kMarkUnread)->status() != kOpStatusCompleted) return 1;
    marks.push_back(seconds(Wall::now() - start) / 2);
    const QStringList ids = idsIn(inbox);
    start = Wall::now();
    if (!bareMarks(ids, ews::kMarkRead) || !bareMarks(ids, ews::kMarkUnread)) return 1;
    bareMark.push_back(seconds(Wall::now() - start) / 2);

    const qsizetype before = server.logLines(QStringLiteral("op=GetItem"));
    start = Wall::now();
    if (carry(account, ++idx, kOpTypeMove, inbox, projects, bulk)->status() != kOpStatusCompleted) return 1;
    if (carry(account, ++idx, kOpTypeMove, projects, inbox, bulk)->status() != kOpStatusCompleted) return 1;
    moves.push_back(seconds(Wall::now() - start) / 2);
    if (account.SyncFolder(inbox).error || account.SyncFolder(projects).error) return 1;
    getItems += server.logLines(QStringLiteral("op=GetItem")) - before;
    // The bare client moves the same items there and back; the program's index then follows by a sync.
    QStringList there, back;
    start = Wall::now();
    if (!bareMoves(idsIn(inbox), projects->uniqueIdx(), &there) || !bareMoves(there, inbox->uniqueIdx(), &back)) return 1;
    bareMove.push_back(seconds(Wall::now() - start) / 2);
    if (back.size() != kItems) return 1;
    // What the bare moves did is the server's: the account reads it as another client's change.
    if (account.SyncFolder(inbox).error || account.SyncFolder(projects).error) return 1;
    bulk.clear();
    for (const LightModelPtr& r : inbox->Messages())
      if (r->subjectString().startsWith(QStringLiteral("Bulk message"))) bulk << r;
    if (bulk.size() != kItems) {
      std::fprintf(stderr, "round %d: %lld bulk messages in the Inbox\n", round, static_cast<long long>(bulk.size()));
      return 1;
    }
  }

  // One message's mark: from its hand-over to the account until its UpdateItem has reached the
  // stand-in (the arrival the stand-in stamps in its log, on the same wall clock); and end to end.
  std::vector<double> toRequest, one;
  const QList<LightModelPtr> single{bulk.first()};
  const auto lastArrival = [&] {
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return 0.0;
    static const QRegularExpression at(QStringLiteral("op=UpdateItem .* at=([0-9.]+)"));
    double last = 0;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
      if (const auto m = at.match(line); m.hasMatch()) last = m.captured(1).toDouble();
    return last;
  };
  for (int round = 0; round < 20; ++round) {
    const qint64 code = round % 2 ? ews::kMarkUnread : ews::kMarkRead;
    double handedOver = 0;
    const auto start = Wall::now();
    if (carry(account, ++idx, kOpTypeMark, inbox, nullptr, single, code, &handedOver)->status() != kOpStatusCompleted) return 1;
    one.push_back(seconds(Wall::now() - start) * 1000);
    const double arrived = lastArrival();
    if (arrived <= 0) {
      std::fprintf(stderr, "the stand-in logged no arrival\n");
      return 1;
    }
    toRequest.push_back((arrived - handedOver) * 1000);
  }
  const double mark = bench::median(marks), move = bench::median(moves);
  std::printf("mark_1000_s: %.3f\nmark_1000_bare_s: %.3f\nmark_1000_ratio: %.3f (limit 1.2)\n", mark, bench::median(bareMark),
              mark / bench::median(bareMark));
  std::printf("move_1000_s: %.3f\nmove_1000_bare_s: %.3f\nmove_1000_ratio: %.3f (limit 1.2)\n", move, bench::median(bareMove),
              move / bench::median(bareMove));
  std::printf("move_1000_getitems: %lld (limit 0)\n", static_cast<long long>(getItems));
  std::printf("record_to_request_ms: %.2f (limit 50; the slowest of 20 %.2f; one mark end to end %.2f ms)\n", bench::median(toRequest),
              *std::max_element(toRequest.begin(), toRequest.end()), bench::median(one));
  return 0;
}
