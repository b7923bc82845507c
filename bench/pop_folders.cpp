// The folders of POP and local accounts: the rename of a POP folder holding 10,000 messages (its
// 10,000 property lists rewritten on the account's queue) against writing the same 10,000 lists
// in a plain loop in the same run; the main thread's longest block while the rename runs where
// the sidebar's panel runs it (off the main thread), with the renaming call's own time; and the
// local part of a move of 1,000 messages of a local account (prepare, record, change), as
// bench/ops measures it. Each figure is the best of its rounds.
#include "support/InstallKeyForTesting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "BenchPop.h"
#include "BenchStats.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/pop_local/PopMessageFiles.h"
#include "ops/AccountOperations.h"
#include "ops/Operations.h"
#include "store/DbQuill.h"
#include "store/MessageIntake.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

double ms(const std::function<void()>& work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e6;
}

// `count` corpus messages stored in the folder, 500 to a batch as a download stores them.
int fill(const AccountModelPtr& account, const FolderPtr& folder, int count, int from) {
  int stored = 0;
  for (int start = 0; start < count; start += 500) {
    QList<LightModelPtr> batch;
    for (int i = start; i < std::min(count, start + 500); ++i) {
      const QByteArray bytes = QByteArray::fromStdString(popCorpusMessage(from + i));
      batch << LightModel::initWitCore2Message(bytes, QStringLiteral("corpus%1@example.org").arg(from + i), account);
    }
    stored += int(account->messages()->intake().AddMessagesDb(batch, folder, true).inserted.size());
  }
  return stored;
}

std::shared_ptr<LocalAccount> openLocalAccount() {
  auto p = ProviderModel::init();
  p->setKeyProvider(300);
  p->setMail(QStringLiteral("bench@offline.skylark"));
  auto account = std::make_shared<LocalAccount>(std::make_shared<PopNeighbours>());
  account->setProvider(p);
  account->setRowid(2);
  account->updateSettings([](AccountSettings& s) { s.typex = 3; });
  return createdAndLoaded(*account) ? account : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  accountstest::AccountEnv env;
  PopBenchRecords records;
  constexpr int kMessages = 10000;
  constexpr int kRounds = 3;

  // ---- The rename of a POP folder of 10,000 ----
  {
    const auto pop = openPopAccount("user01");
    if (!pop || !pop->files()) {
      std::fprintf(stderr, "the POP account could not be opened\n");
      return 1;
    }
    FolderPtr projects = pop->CreateFolder(QStringLiteral("Projects"), nullptr);
    pop->CreateFolder(QStringLiteral("2024"), projects);
    const int stored = fill(pop, projects, kMessages, 0);
    if (stored != kMessages) std::fprintf(stderr, "stored %d of %d\n", stored, kMessages);
    const QList<LightModelPtr> messages = projects->Messages();
    std::vector<double> anchors, renames, calls, gaps, ratios;
    for (int r = 0; r < kRounds; ++r) {
      const auto files = pop->files();
      const double anchor = ms([&] {
        for (const LightModelPtr& m : messages) (void)files->UpdateFolderUidsLm(m);  // the same lists, as they stand
      });
      // As the sidebar's panel runs it: off the main thread, which meanwhile runs what is posted
      // to it; its longest stretch between two turns is the block the user could feel.
      std::atomic<bool> done{false};
      double call = 0, rename = 0;
      std::thread renaming([&] {
        rename = ms([&] {
          call = ms([&] { (void)pop->UpdateFolder(projects, r % 2 ? QStringLiteral("Projects") : QStringLiteral("Work")); });
          pop->flushFiles();
        });
        done = true;
      });
      QElapsedTimer clock;
      clock.start();
      qint64 last = clock.nsecsElapsed(), longest = 0;
      while (!done) {
        QCoreApplication::processEvents();
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        QThread::usleep(100);
      }
      renaming.join();
      QCoreApplication::processEvents();
      anchors.push_back(anchor);
      renames.push_back(rename);
      calls.push_back(call);
      gaps.push_back(double(longest) / 1e6);
      ratios.push_back(rename / anchor);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("pop_folder_messages: %lld\n", qlonglong(messages.size()));
    std::printf("anchor_plist_loop_ms: %.1f\n", best(anchors));
    std::printf("rename_10k_ms: %.1f\n", best(renames));
    // Each round's rename against the same round's loop; the median of the rounds.
    std::printf("rename_ratio: %.2f\n", ratios[ratios.size() / 2]);
    // The worst round: the main thread's longest stretch without a turn, and the renaming
    // call's own time on its thread (the lists are rewritten after it, on the account's queue).
    std::printf("rename_main_block_ms: %.2f\n", *std::max_element(gaps.begin(), gaps.end()));
    std::printf("rename_call_ms: %.2f\n", *std::max_element(calls.begin(), calls.end()));
    pop->flushDeletions();
    (void)pop->CloseDb();
  }

  // ---- The local part of a move of 1,000 local messages ----
  {
    QTemporaryDir dir;
    auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*db);
    auto history = Operations::create(db, UndoStack::create());
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    const auto local = openLocalAccount();
    if (!local) {
      std::fprintf(stderr, "the local account could not be opened\n");
      return 1;
    }
    const FolderPtr inbox = local->GetStandardFolder(kFolderInbox);
    const FolderPtr work = local->CreateFolder(QStringLiteral("Work"), nullptr);
    std::vector<double> moves;
    for (int r = 0; r < 2 * kRounds; ++r) {
      const FolderPtr from = r % 2 ? work : inbox, to = r % 2 ? inbox : work;
      if (r == 0) fill(local, inbox, 1000, 20000);
      const QList<LightModelPtr> thousand = from->Messages();
      const double start = threadCpuSeconds();
      history->accountOperations(local)->MoveMessages(thousand, from, to, false);
      moves.push_back((threadCpuSeconds() - start) * 1000);
      history->store().flush();
      QThread::msleep(300);  // the row reloads and counts of this round are done before the next
    }
    std::printf("move_1000_local_ms: %.2f\n", best(moves));
    local->flushDeletions();
    (void)local->CloseDb();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), nullptr);
  }
  return 0;
}
