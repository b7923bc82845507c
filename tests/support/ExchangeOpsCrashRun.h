// Kill -9 runs of an Exchange account's recorded operations, shared by bench/exchange_ops_crash and
// its test-sized form in the history's suite. Per run the stand-in gets four folders of their own:
// From (filled), To, Kept (filled) and Copies. A child process opens alice's account and the
// operation history on a store of the run's own, syncs From and Kept, and records, through the
// account's operations as the program does, a move of every From message to To, a copy of every
// Kept message to Copies and a read mark on every Kept message. The run's first child goes to its
// end and gives the length the later ones are killed within (SIGKILL at random once all three are
// recorded); a second child on the same store redoes what the history left to do. Right after the
// kill every moved message is once in From or To, never in both, and no copy is made twice; after
// the redo every moved message is once in To and gone from From, each Kept message has one copy
// in Copies, and every Kept message is read on the server.
#pragma once

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "accounts/OperationNeighbours.h"
#include "backends/exchange/account/ExchangeOperations.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "ops/UndoStack.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/ExchangeCrashRun.h"

namespace skylark::testing::exchangeopscrash {

using exchangecrash::Control;

// The run's folder on the stand-in: "From", "To", "Kept" or "Copies".
inline QString folderId(const char* what, int run) { return QStringLiteral("AAMk%1Run%2").arg(QLatin1String(what)).arg(run); }
// The file a child writes once its three operations are recorded (the kills come after it).
inline QString marker(const QString& dir) { return dir + QStringLiteral("/recorded"); }

// The history as the account's operations reach it, the network always up.
struct HistoryNeighbours : OperationNeighbours {
  std::shared_ptr<Operations> history;
  void UpdateOpStatus(const OpModelPtr& op, qint64 status) override {
    if (history) history->UpdateOpStatus(op, status);
    else op->setStatus(status);
  }
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override {
    if (history) history->UpdatePartiaCount(op, count);
    else op->setPartialCount(count);
  }
  void SaveProgressNow(const OpModelPtr& op) override {
    if (history) history->SaveProgressNow(op);
  }
  void Revert(const OpModelPtr& op) override { op->Revert(); }
  bool Internet() const override { return true; }
};

inline bool settled(qint64 s) {
  return s == kOpStatusCompleted || s == kOpStatusFailed || s == kOpStatusCancelled || s == kOpStatusReverted;
}

// The child on `dir` for run `run`: the first start records the three operations and carries them
// out; a start that finds them recorded redoes what is left. 0 when every record completed, 3 when
// the account or its folders did not open, 5 when a record did not complete in time.
inline int child(const QString& dir, int port, int run) {
  const auto neighbours = std::make_shared<HistoryNeighbours>();
  exchangecrash::HttpAccount alice;
  ExchangeNeighbours given;
  given.operations = neighbours;
  if (!alice.open(dir + QStringLiteral("/data"), port, given)) return 3;
  const std::shared_ptr<ExchangeAccount> account = alice.account;
  const std::shared_ptr<DbQuill> local = DbQuill::initWithName(QStringLiteral("Local"), dir, false);
  StoreSchema::InitLocalDb(*local);
  const std::shared_ptr<Operations> history = Operations::create(local, UndoStack::create());
  history->Initialize();
  OpModel::setOperationsPort(alice.key, history);
  const std::weak_ptr<ExchangeAccount> weak = account;
  OpModel::setAccountResolver([weak](qint64) { return AccountModelPtr(weak.lock()); });
  neighbours->history = history;
  int status = 0;
  do {
    if (account->ListFolders().error) {
      status = 3;
      break;
    }
    const FolderPtr from = account->isFolderPresentUniqueId(folderId("From", run)),
                    to = account->isFolderPresentUniqueId(folderId("To", run)),
                    kept = account->isFolderPresentUniqueId(folderId("Kept", run)),
                    copies = account->isFolderPresentUniqueId(folderId("Copies", run));
    if (!from || !to || !kept || !copies) {
      status = 3;
      break;
    }
    const std::shared_ptr<AccountOperations> engine = history->accountOperations(account);
    if (!history->data().isEmpty()) {
      history->RedoOperations(account);
    } else {
      if (account->SyncFolder(from).error || account->SyncFolder(kept).error) {
        status = 3;
        break;
      }
      const QList<LightModelPtr> moving = from->Messages(), copying = kept->Messages();
      engine->MoveMessages(moving, from, to, false);
      engine->ProxyMessagesFolderx(copying, kept, copies, false, kOpTypeCopy);
      engine->MarkMessages(copying, 2, kept);
      engine->flushMarks();
      history->store().flush();
      QFile(marker(dir)).open(QIODevice::WriteOnly);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    const auto allSettled = [&] {
      for (const OpModelPtr& op : history->data())
        if (!settled(op->status())) return false;
      return true;
    };
    while (!allSettled() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    account->operations()->drain();
    for (const OpModelPtr& op : history->data()) {
      if (op->status() == kOpStatusCompleted) continue;
      std::fprintf(stderr, "left: %s (status %lld)\n", qPrintable(op->description()), static_cast<long long>(op->status()));
      status = 5;
    }
  } while (false);
  history->store().flush();
  OpModel::setAccountResolver({});
  neighbours->history.reset();
  return status;
}

// Message-ID local part -> how many items of the folder carry it; `read` gets those read.
inline QHash<QString, int> held(const QJsonObject& snapshot, const QString& folder, QSet<QString>* read = nullptr) {
  QHash<QString, int> out;
  const QJsonObject items = snapshot.value(QStringLiteral("folders")).toObject().value(folder).toObject().value(QStringLiteral("items")).toObject();
  for (const QJsonValue& v : items) {
    const QJsonObject item = v.toObject();
    const QString mid = item.value(QStringLiteral("mid")).toString();
    ++out[mid];
    if (read && item.value(QStringLiteral("read")).toBool()) read->insert(mid);
  }
  return out;
}

// The run's mailbox against what the operations leave: `ended` false right after a kill (nothing
// lost or doubled), true after the redo (all done). One line per fault.
inline QStringList verify(const QJsonObject& snapshot, int run, const QStringList& moved, const QStringList& copied, bool ended) {
  QStringList faults;
  if (snapshot.isEmpty()) return {QStringLiteral("the stand-in gave no snapshot")};
  QSet<QString> read;
  const QHash<QString, int> from = held(snapshot, folderId("From", run)), to = held(snapshot, folderId("To", run)),
                            kept = held(snapshot, folderId("Kept", run), &read), copies = held(snapshot, folderId("Copies", run));
  for (const QString& mid : moved) {
    const int there = to.value(mid), left = from.value(mid);
    if (there + left != 1) faults << QStringLiteral("%1 is %2 times in From and %3 in To").arg(mid).arg(left).arg(there);
    else if (ended && there != 1) faults << QStringLiteral("%1 was not moved").arg(mid);
  }
  for (const QString& mid : copied) {
    if (kept.value(mid) != 1) faults << QStringLiteral("%1 is %2 times in Kept").arg(mid).arg(kept.value(mid));
    if (copies.value(mid) > 1 || (ended && copies.value(mid) != 1)) faults << QStringLiteral("%1 has %2 copies").arg(mid).arg(copies.value(mid));
    if (ended && !read.contains(mid)) faults << QStringLiteral("%1 is not read on the server").arg(mid);
  }
  if (from.size() + to.size() > moved.size() || copies.size() > copied.size()) faults << QStringLiteral("items the run did not have appeared");
  return faults;
}

// The run's four folders on the stand-in, From and Kept filled with `count` messages each; their
// Message-IDs' local parts.
inline bool fill(const Control& control, int run, int count, QStringList* moved, QStringList* copied) {
  for (const char* what : {"From", "To", "Kept", "Copies"})
    if (control(QStringLiteral("add_folder"), {{"id", folderId(what, run)}, {"name", QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(run)}}).isEmpty())
      return false;
  if (control(QStringLiteral("bulk"), {{"folder", folderId("From", run)}, {"count", count}, {"prefix", QStringLiteral("r%1m-").arg(run)}}).isEmpty() ||
      control(QStringLiteral("bulk"), {{"folder", folderId("Kept", run)}, {"count", count}, {"prefix", QStringLiteral("r%1c-").arg(run)}}).isEmpty())
    return false;
  const QJsonObject snapshot = control(QStringLiteral("snapshot"), {});
  *moved = held(snapshot, folderId("From", run)).keys();
  *copied = held(snapshot, folderId("Kept", run)).keys();
  return moved->size() == count && copied->size() == count;
}

struct Figures {
  int runs = 0, failures = 0, killedMidway = 0;
  double wholeMs = 0;
  QStringList faults;
};

// Run 0 uninterrupted (its child's time from the marker to its end bounds the kills), then `runs`
// runs killed at random and redone. `toEnd(run, ms)`: the run's child to its end, its exit code, the
// time from its marker to its end in `ms`; `killedAfter(run, ms)`: the run's child killed `ms` after
// its marker (true when killed before its end).
inline Figures runAll(int runs, int count, const Control& control, const std::function<int(int run, double* ms)>& toEnd,
                      const std::function<bool(int run, int ms)>& killedAfter) {
  Figures figures;
  std::mt19937 random(177);
  QStringList moved, copied;
  if (!fill(control, 0, count, &moved, &copied)) {
    figures.failures = 1;
    figures.faults << QStringLiteral("the mailbox was not filled");
    return figures;
  }
  if (const int code = toEnd(0, &figures.wholeMs); code != 0) {
    figures.failures = 1;
    figures.faults << QStringLiteral("the uninterrupted run ended with %1").arg(code);
    return figures;
  }
  if (const QStringList faults = verify(control(QStringLiteral("snapshot"), {}), 0, moved, copied, true); !faults.isEmpty()) {
    ++figures.failures;
    for (const QString& f : faults.mid(0, 10)) figures.faults << QStringLiteral("the uninterrupted run: %1").arg(f);
  }
  std::uniform_real_distribution<double> moment(0.05, 0.95);
  for (int run = 1; run <= runs; ++run) {
    ++figures.runs;
    QStringList faults;
    if (!fill(control, run, count, &moved, &copied)) faults << QStringLiteral("the mailbox was not filled");
    else {
      if (killedAfter(run, int(moment(random) * figures.wholeMs))) ++figures.killedMidway;
      for (const QString& f : verify(control(QStringLiteral("snapshot"), {}), run, moved, copied, false)) faults << QStringLiteral("after the kill: ") + f;
      double ms = 0;
      if (const int code = toEnd(run, &ms); code != 0) faults << QStringLiteral("the redo ended with %1").arg(code);
      faults += verify(control(QStringLiteral("snapshot"), {}), run, moved, copied, true);
    }
    if (!faults.isEmpty()) {
      ++figures.failures;
      for (const QString& f : faults.mid(0, 10)) figures.faults << QStringLiteral("run %1: %2").arg(run).arg(f);
    }
  }
  return figures;
}

}  // namespace skylark::testing::exchangeopscrash
