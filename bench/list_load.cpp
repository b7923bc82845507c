// The message list's load over a real store of 200,000 generated messages in conversations of up
// to eight: the whole load on the list's queue (gather, membership, quick filters, one sort, the
// fold and the look-ups), the main thread's swap, a look-up of a message's row, and 100 new
// messages merged into the loaded list. The floor is a plain vector of the records' keys gathered
// and sorted. SKYLARK_BENCH_MESSAGES overrides the count.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

#include "core/PreferenceKeys.h"
#include "core/PreferenceModel.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "store/StandaloneStoreAccount.h"
#include "ui/list/ListPipeline.h"
#include "ui/list/MessageListController.h"

#include "BenchStats.h"

using namespace skylark;

namespace {

qint64 messageCount() {
  const qint64 n = qEnvironmentVariableIntValue("SKYLARK_BENCH_MESSAGES");
  return n > 0 ? n : 200000;
}

// Message n: conversations of up to eight, each answering the one before; a quarter unread.
LightModelPtr generated(qint64 n, const AccountPtr& account) {
  std::mt19937_64 rng(quint64(n) * 0x9E3779B97F4A7C15ull + 3);
  LightModelPtr r = LightModel::initWithAccount(account);
  DetailPtr d = LightModelExtension::initWithLightModel(r);
  d->fullLoaded.store(true);
  r->set_realExt(d);
  const qint64 group = n / 8, inGroup = n % 8;
  d->messageId.set(QStringLiteral("<%1@list.example>").arg(n));
  if (inGroup > 0) {
    d->reference.set(QStringList{QStringLiteral("<%1@list.example>").arg(group * 8)});
    d->inReplyTo.set(QStringList{QStringLiteral("<%1@list.example>").arg(n - 1)});
  }
  d->_subject.set(QStringLiteral("Topic %1").arg(group));
  const QDateTime when = QDateTime::fromSecsSinceEpoch(1500000000 + n * 600 + qint64(rng() % 300), Qt::UTC);
  d->senderDatey.set(when);
  d->rcvDatey.set(when);
  r->setSenderDate(when);
  d->addr.set(AddressModel::initWithMailName(QStringLiteral("p%1@example.org").arg(rng() % 5000), QStringLiteral("P")));
  d->tempUid.store(n + 1);
  d->flags.store(rng() % 4 == 0 ? 0 : 2);
  return r;
}

class BenchEnvironment final : public ListEnvironment {
 public:
  std::shared_ptr<StandaloneStoreAccount> account;
  FolderPtr inbox;
  FolderPtr selectedFolder() const override { return inbox; }
  NotificationCenter::Token observeSelectedFolder(std::function<void(const FolderPtr&)>) override { return {}; }
  NotificationCenter::Token observeNotification(const QString&, std::function<void()>) override { return {}; }
  std::shared_ptr<PreferenceModel> preferences;  // none: the defaults, conversations on
  std::shared_ptr<PreferenceModel> prefs() const override { return preferences; }
  QList<ListAccount> accountsForFolder(const FolderPtr&) const override { return {ListAccount{account, account->store(), true}}; }
  bool allAccountsLoaded() const override { return true; }
  QList<ListAccount> searchAccounts(bool* aggregate) const override {
    if (aggregate) *aggregate = false;
    return accountsForFolder(inbox);
  }
  void post(const QString&) override {}
  void refreshFolder(const FolderPtr&) override {}
  void selectStandardFolder(qint64) override {}
  void dockBadge() override {}
  void globalSearchBarChanged() override {}
  QList<LightModelPtr> threadCheck(const QList<LightModelPtr>& m, bool) const override { return m; }
};

class NoDelays final : public ListClock {
 public:
  void afterOnMain(std::chrono::milliseconds, Block) override {}
};

void line(const char* name, double value) { std::printf("%s: %.3f\n", name, value); }

bool waitSettled(MessageListController& list) {
  bool done = false;
  list.whenSettled([&] { done = true; });
  return MainQueue::shared()->pumpUntil([&] { return done; }, std::chrono::seconds(120));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
  StandaloneStoreAccount::Settings settings;
  settings.defaults = &defaults;
  auto account = StandaloneStoreAccount::create(settings);
  if (!account->store()->InitDb(dir.filePath(QStringLiteral("store"))).ok()) return 1;
  MessageStoreSetup setup;
  setup.attachDir = dir.filePath(QStringLiteral("AttachmentsNg"));
  auto messages = MessageStore::create(account->store(), setup);
  account->setMessages(messages);
  auto env = std::make_shared<BenchEnvironment>();
  env->account = account;
  for (const auto& [code, name] : {std::pair<qint64, const char*>{kFolderInbox, "INBOX"}, {kFolderTrash, "Trash"},
                                   {kFolderSpam, "Spam"}, {kFolderStarred, "Starred"}}) {
    FolderPtr f = FolderModel::init();
    f->setAcc(account);
    f->setName(QString::fromLatin1(name));
    f->setStandardFolderid(code);
    f = account->store()->folders().AddFolder(f);
    account->AddAccFolder(f);
    if (code == kFolderInbox) env->inbox = f;
  }
  const qint64 n = messageCount();
  QElapsedTimer timer;
  timer.start();
  for (qint64 start = 0; start < n; start += 2000) {
    QList<LightModelPtr> batch;
    for (qint64 i = start; i < std::min(n, start + 2000); ++i) batch << generated(i, account);
    messages->intake().AddMessagesDb(batch, env->inbox, true);
  }
  std::fprintf(stderr, "store of %lld messages made in %.1f s\n", n, double(timer.nsecsElapsed()) / 1e9);

  // The floor: the same records' keys gathered into a plain vector and sorted.
  std::vector<double> raw;
  for (int round = 0; round < 7; ++round) {
    timer.start();
    const QList<LightModelPtr> records = env->inbox->Messages();
    std::vector<std::pair<qint64, qint64>> keys;
    keys.reserve(std::size_t(records.size()));
    for (const auto& r : records) keys.emplace_back(r->senderDateMSecs(), r->rowid());
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a > b; });
    raw.push_back(double(timer.nsecsElapsed()) / 1e6);
  }

  // The pipeline as the list's queue runs it.
  SearchCache cache;
  NoLocalCopies local;
  struct Phases {
    double total, gather, tests, sort, build;
    std::size_t rows;
  };
  auto measure = [&](bool unread) {
    std::vector<double> total, gather, tests, sort, build;
    std::size_t rows = 0;
    for (int round = 0; round < 9; ++round) {
      auto state = std::make_shared<FilterState>();
      state->folder = env->inbox;
      state->unreadFilter = unread ? 1 : 0;
      ListPipeline pipeline(state, *env, local, cache);
      timer.start();
      ListLoad load = pipeline.load();
      total.push_back(double(timer.nsecsElapsed()) / 1e6);
      gather.push_back(double(load.gatherNs) / 1e6);
      tests.push_back(double(load.testNs) / 1e6);
      sort.push_back(double(load.sortNs) / 1e6);
      build.push_back(double(load.buildNs) / 1e6);
      rows = load.snapshot ? load.snapshot->count() : 0;
    }
    return Phases{bench::median(total), bench::median(gather), bench::median(tests), bench::median(sort),
                  bench::median(build), rows};
  };
  const Phases inbox = measure(false);
  const Phases unread = measure(true);

  // The controller end to end: the load on its queue, the swap on this (main) thread.
  ListNeighbours neighbours{env, std::make_shared<NoDelays>()};
  auto list = MessageListController::create(neighbours, 6);
  std::vector<double> swaps, endToEnd;
  for (int round = 0; round < 5; ++round) {
    timer.start();
    list->RefreshMessageTableForSelectedFolder();
    if (!waitSettled(*list)) return 2;
    endToEnd.push_back(double(timer.nsecsElapsed()) / 1e6);
    swaps.push_back(double(list->lastLoadTimes().swapNs) / 1e6);
  }

  // Row look-ups of every listed message, in a shuffled order.
  const QList<LightModelPtr> shown = list->GetArrayMessages();
  std::vector<LightModelPtr> probe(shown.begin(), shown.end());
  std::shuffle(probe.begin(), probe.end(), std::mt19937(5));
  qint64 sum = 0;
  timer.start();
  for (const auto& m : probe) sum += list->RowForMessage(m);
  const double lookupNs = double(timer.nsecsElapsed()) / double(std::max<std::size_t>(1, probe.size()));

  // 100 new messages, newer than every row, merged in: queue and main thread together.
  qint64 added = 0;
  auto mergeRounds = [&](MessageListController& into) {
    std::vector<double> ms;
    for (int round = 0; round < 7; ++round) {
      QList<LightModelPtr> batch;
      for (qint64 i = 0; i < 100; ++i) batch << generated(n + added++, account);
      const auto stored = messages->intake().AddMessagesDb(batch, env->inbox, true).inserted;
      timer.start();
      into.AddLayoutMessages(env->inbox, stored);
      if (!waitSettled(into)) return -1.0;
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return bench::median(ms);
  };
  const double mergeMs = mergeRounds(*list);
  const qint64 foldedRows = list->DataCount();

  // The same with conversations off: one row a message.
  env->preferences = std::make_shared<PreferenceModel>();
  env->preferences->setValue(PrefKey::useThread, false);
  auto flat = MessageListController::create(neighbours, 6);
  flat->RefreshMessageTableForSelectedFolder();
  if (!waitSettled(*flat)) return 4;
  const double flatSwap = double(flat->lastLoadTimes().swapNs) / 1e6;
  const QList<LightModelPtr> flatShown = flat->GetArrayMessages();
  std::vector<LightModelPtr> flatProbe(flatShown.begin(), flatShown.end());
  std::shuffle(flatProbe.begin(), flatProbe.end(), std::mt19937(9));
  timer.start();
  for (const auto& m : flatProbe) sum += flat->RowForMessage(m);
  const double flatLookupNs = double(timer.nsecsElapsed()) / double(std::max<std::size_t>(1, flatProbe.size()));
  const double flatMergeMs = mergeRounds(*flat);
  const qint64 flatRows = flat->DataCount();

  std::printf("messages: %lld\n", n);
  std::printf("rows_shown: %lld\n", foldedRows);
  line("load_inbox_200k_ms", inbox.total);
  line("load_inbox_gather_ms", inbox.gather);
  line("load_inbox_tests_ms", inbox.tests);
  line("load_inbox_sort_ms", inbox.sort);
  line("load_inbox_fold_index_ms", inbox.build);
  line("load_end_to_end_ms", bench::median(endToEnd));
  line("swap_main_ms", bench::median(swaps));
  line("load_unread_filter_200k_ms", unread.total);
  std::printf("unread_rows: %zu\n", unread.rows);
  line("row_for_message_ns", lookupNs);
  line("merge_100_new_ms", mergeMs);
  std::printf("rows_shown_conversations_off: %lld\n", flatRows);
  line("swap_main_conversations_off_ms", flatSwap);
  line("row_for_message_conversations_off_ns", flatLookupNs);
  line("merge_100_new_conversations_off_ms", flatMergeMs);
  line("raw_sort_200k_ms", bench::median(raw));
  std::fprintf(stderr, "(checksum %lld)\n", sum);
  return 0;
}
