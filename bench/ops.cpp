// The operation history's costs: recording on the main thread (with the undo entry, the write
// queued), the load of a large table, the local step of moves and marks (prepare, record, the
// message changes and the list step, with the back end's hook doing nothing), a revert's local
// step against its operation's, emptying a 20,000-message Trash on the main thread, and the
// stored form's bytes per message. Each figure is the best of its rounds; the anchor is the same
// run's cost of walking the messages once, reading each one's folder entry.
#include "support/InstallKeyForTesting.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include "BenchStats.h"
#include "../tests/ops/OfflineFolders.h"
#include "accounts/AccountModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

struct Fixture {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> db;
  std::shared_ptr<Operations> history;
  AccountModelPtr account = AccountModel::create(AccountKind::Base);
  FolderPtr inbox, archive, trash;
  qint64 nextRow = 1, nextUid = 1;

  Fixture() {
    db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    history = Operations::create(db, UndoStack::create());
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    account->setRowid(1);
    inbox = folder(10, kFolderInbox, "INBOX");
    archive = folder(11, kFolderArchive, "Archive");
    trash = folder(12, kFolderTrash, "Trash");
  }
  FolderPtr folder(qint64 rowid, qint64 code, const char* name) { return addOfflineFolder(account, rowid, code, name); }
  QList<LightModelPtr> messagesIn(const FolderPtr& f, int n, qint64 flags = kFlagSeen) {
    QList<LightModelPtr> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
      LightModelPtr m = LightModel::initWithAccount(account);
      m->setRowid(nextRow++);
      m->InsertFolderEntry({f->rowid(), nextUid++, flags});
      out << m;
    }
    return out;
  }
  AccountOperations& ops() { return *history->accountOperations(account); }
};

double ms(const std::function<void()>& work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e6;
}

// The calling thread's processor time, so that other programs on a busy machine don't count.
double cpuMs(const std::function<void()>& work) {
  const double start = threadCpuSeconds();
  work();
  return (threadCpuSeconds() - start) * 1000;
}

double anchorWalk(const QList<LightModelPtr>& messages, const FolderPtr& f) {
  return ms([&] {
    qint64 sum = 0;
    for (const LightModelPtr& m : messages) sum += m->UidForFolderId(f->rowid());
    if (sum == 42) std::puts("");
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = 7;

  // ---- Recording ----
  {
    Fixture fx;
    std::vector<double> each;
    for (int r = 0; r < rounds; ++r) {
      const QList<LightModelPtr> ten = fx.messagesIn(fx.inbox, 10);
      QList<qint64> uids;
      for (const LightModelPtr& m : ten) uids << m->UidForFolderId(fx.inbox->rowid());
      const double t = ms([&] {
        for (int i = 0; i < 200; ++i) {
          auto set = std::make_shared<OpFoldersMessages>(fx.inbox, ten, uids);
          fx.history->AddOperation(kOpTypeMove, {set}, 0, fx.inbox, fx.archive, false);
        }
      });
      each.push_back(t * 1000.0 / 200);
      fx.history->store().flush();
    }
    std::printf("record_main_us: %.1f\n", best(each));
  }

  // ---- Load ----
  {
    QTemporaryDir dir;
    auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    Fixture fx;
    auto stored = [&](qint64 type) {
      auto op = std::make_shared<OpModel>(type, fx.inbox, type == kOpTypeMove ? fx.archive : nullptr, type == kOpTypeMark ? 2 : 0);
      const QList<LightModelPtr> three = fx.messagesIn(fx.inbox, 3);
      op->addFolderMessages(std::make_shared<OpFoldersMessages>(fx.inbox, three, QList<qint64>{1, 2, 3}));
      return op->Data();
    };
    const QByteArray infox = stored(kOpTypeMark), moveInfox = stored(kOpTypeMove);
    db->inTransaction(QStringLiteral("fill"), [&](DbConnection* c, bool*) {
      for (int i = 0; i < 100000; ++i)
        c->executeUpdate(QStringLiteral("insert into Operation (opType, status, datex, infox) values (5, 3, ?, ?)"), {1000000 + i, infox});
      for (int i = 0; i < 200; ++i)
        c->executeUpdate(QStringLiteral("insert into Operation (opType, status, datex, infox) values (1, ?, ?, ?)"),
                         {i % 2 ? kOpStatusScheduled : kOpStatusFailed, 500 + i, moveInfox});
    });
    std::vector<double> loads;
    for (int r = 0; r < 3; ++r) {
      auto history = Operations::create(db, UndoStack::create());
      loads.push_back(ms([&] { history->Initialize(); }));
      if (history->numberOfRows() != 300) std::fprintf(stderr, "load read %lld rows\n", qlonglong(history->numberOfRows()));
      history->store().flush();
      // The pruning after the first load leaves 1,200 rows; later rounds fill again.
      if (r == 0) std::printf("load_first_ms: %.1f\n", loads.back());
      db->inTransaction(QStringLiteral("refill"), [&](DbConnection* c, bool*) {
        for (int i = 0; i < 99000; ++i)
          c->executeUpdate(QStringLiteral("insert into Operation (opType, status, datex, infox) values (5, 3, ?, ?)"), {10 + i, infox});
      });
    }
    std::printf("load_ms: %.1f\n", best(loads));
  }

  // ---- Moves: 1,000 and 10,000 ----
  double move1000 = 0, move10000 = 0, anchor1000 = 0;
  {
    std::vector<double> small, large, anchors;
    // Each size in a fixture of its own, once the background work of the round before is done
    // (its counts and row reloads would share the cores).
    for (int r = 0; r < 2 * rounds; ++r) {
      for (const int n : {1000, 10000}) {
        Fixture fx;
        const QList<LightModelPtr> m = fx.messagesIn(fx.inbox, n);
        if (n == 1000) anchors.push_back(anchorWalk(m, fx.inbox));
        (n == 1000 ? small : large).push_back(cpuMs([&] { fx.ops().MoveMessages(m, fx.inbox, fx.archive, false); }));
        fx.history->store().flush();
        QThread::msleep(300);
      }
    }
    move1000 = best(small);
    move10000 = best(large);
    anchor1000 = best(anchors);
    std::printf("move_1000_local_ms: %.2f\n", move1000);
    std::printf("move_10k_local_ms: %.2f\n", move10000);
    std::printf("move_scaling: %.2f\n", move10000 / (10 * move1000));
    std::printf("anchor_walk_1000_ms: %.3f\n", anchor1000);
  }

  // ---- Marks, and a revert against its operation ----
  {
    std::vector<double> marks, moves, reverts;
    for (int r = 0; r < 2 * rounds; ++r) {
      Fixture fx;
      const QList<LightModelPtr> unread = fx.messagesIn(fx.inbox, 1000, 0);
      marks.push_back(ms([&] { fx.ops().MarkMessagesProxy(unread, 2, fx.inbox, false, false, false); }));
      QThread::msleep(300);  // the marks' own queue and the row reloads are done before the move
      OpModelPtr move;
      moves.push_back(cpuMs([&] { move = fx.ops().MoveMessagesToFolderOp(unread, fx.inbox, fx.archive, false); }));
      // The back end reports every message done, with a uid in the target.
      for (const OpFoldersMessagesPtr& s : move->opFolderMessages()) s->ExecutedMessagesByUid(s->uids());
      qint64 uid = 1000000;
      for (const LightModelPtr& m : unread) m->AddForcingFolder(fx.archive, uid++);
      fx.history->UpdateOpStatus(move, kOpStatusRunning);
      fx.history->UpdateOpStatus(move, kOpStatusCompleted);
      QThread::msleep(300);  // and the move's background refresh before its revert
      reverts.push_back(cpuMs([&] { move->Revert(); }));
      fx.history->store().flush();
    }
    std::printf("mark_1000_ms: %.2f\n", best(marks));
    std::printf("move_1000_op_ms: %.2f\nrevert_1000_ms: %.2f\n", best(moves), best(reverts));
    std::printf("revert_ratio: %.2f\n", best(reverts) / best(moves));
  }

  // ---- Emptying a Trash of 20,000 ----
  {
    std::vector<double> main;
    for (int r = 0; r < 3; ++r) {
      Fixture fx;
      const QList<LightModelPtr> binned = fx.messagesIn(fx.trash, 20000);
      main.push_back(ms([&] { fx.ops().CompletelyDeleteMessagesNew(binned, fx.trash); }));
    }
    std::printf("empty_trash_20k_main_ms: %.2f\n", best(main));
  }

  // ---- Stored form ----
  {
    Fixture fx;
    const QList<LightModelPtr> many = fx.messagesIn(fx.inbox, 10000);
    QList<qint64> uids;
    for (const LightModelPtr& m : many) uids << m->UidForFolderId(fx.inbox->rowid());
    auto op = std::make_shared<OpModel>(kOpTypeMove, fx.inbox, fx.archive);
    op->addFolderMessages(std::make_shared<OpFoldersMessages>(fx.inbox, many, uids));
    QByteArray data;
    const double archive = bestThreadSeconds(5, [&] { data = op->Data(); }) * 1000;
    const double unarchive = bestThreadSeconds(5, [&] {
      OpModel::initWithDictionary({{QStringLiteral("idx"), 1}, {QStringLiteral("opType"), 1}, {QStringLiteral("status"), 1},
                                   {QStringLiteral("datex"), 1}, {QStringLiteral("infox"), data}});
    }) * 1000;
    std::printf("archive_10k_ms: %.2f\n", archive);
    std::printf("unarchive_10k_ms: %.2f\n", unarchive);
    std::printf("archive_bytes_per_msg: %.1f\n", double(data.size()) / many.size());
  }
  return 0;
}
