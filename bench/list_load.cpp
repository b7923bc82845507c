// The message list's load over a real store of 200,000 generated messages in conversations of up
// to eight: the whole load on the list's queue (gather, membership, quick filters, one sort, the
// fold and the look-ups), the main thread's swap, a look-up of a message's row, and 100 new
// messages merged into the loaded list (a frame after the last merge, and back to back). The
// floor is a plain vector of the records' keys gathered and sorted. SKYLARK_BENCH_MESSAGES
// overrides the count.
#include <QApplication>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <thread>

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
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTrackingArea.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessagesTableView.h"

#include "BenchShownList.h"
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

void line(const char* name, double value) { std::printf("%s: %.3f\n", name, value); }


}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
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
  auto env = std::make_shared<bench::BenchListEnvironment>();
  env->preferences = nullptr;  // none: the defaults, conversations on
  env->account = account;
  FolderPtr trash;
  for (const auto& [code, name] : {std::pair<qint64, const char*>{kFolderInbox, "INBOX"}, {kFolderTrash, "Trash"},
                                   {kFolderSpam, "Spam"}, {kFolderStarred, "Starred"}}) {
    FolderPtr f = FolderModel::init();
    f->setAcc(account);
    f->setName(QString::fromLatin1(name));
    f->setStandardFolderid(code);
    f = account->store()->folders().AddFolder(f);
    account->AddAccFolder(f);
    if (code == kFolderInbox) env->inbox = f;
    if (code == kFolderTrash) trash = f;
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
  ListNeighbours neighbours{env, std::make_shared<bench::NoListDelays>()};
  auto list = MessageListController::create(neighbours, 6);
  std::vector<double> swaps, endToEnd;
  for (int round = 0; round < 5; ++round) {
    timer.start();
    list->RefreshMessageTableForSelectedFolder();
    if (!bench::waitSettled(*list)) return 2;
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

  // 100 new messages, newer than every row, merged in: queue and main thread together. New mail
  // comes a frame or more after the last merge was shown; `paced` hands the batches in back to
  // back instead, as a sync does, where the list's one merge a frame holds each for the rest of
  // the frame.
  qint64 added = 0;
  auto mergeRounds = [&](MessageListController& into, bool paced = false) {
    std::vector<double> ms;
    for (int round = 0; round < 7; ++round) {
      QList<LightModelPtr> batch;
      for (qint64 i = 0; i < 100; ++i) batch << generated(n + added++, account);
      const auto stored = messages->intake().AddMessagesDb(batch, env->inbox, true).inserted;
      if (!paced) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      timer.start();
      into.AddLayoutMessages(env->inbox, stored);
      if (!bench::waitSettled(into)) return -1.0;
      ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return bench::median(ms);
  };
  const double mergeMs = mergeRounds(*list);
  const double mergePacedMs = mergeRounds(*list, true);
  const qint64 foldedRows = list->DataCount();

  // The same with conversations off: one row a message.
  env->preferences = std::make_shared<PreferenceModel>();
  env->preferences->setValue(PrefKey::useThread, false);
  auto flat = MessageListController::create(neighbours, 6);
  flat->RefreshMessageTableForSelectedFolder();
  if (!bench::waitSettled(*flat)) return 4;
  const double flatSwap = double(flat->lastLoadTimes().swapNs) / 1e6;
  const QList<LightModelPtr> flatShown = flat->GetArrayMessages();
  std::vector<LightModelPtr> flatProbe(flatShown.begin(), flatShown.end());
  std::shuffle(flatProbe.begin(), flatProbe.end(), std::mt19937(9));
  timer.start();
  for (const auto& m : flatProbe) sum += flat->RowForMessage(m);
  const double flatLookupNs = double(timer.nsecsElapsed()) / double(std::max<std::size_t>(1, flatProbe.size()));
  const double flatMergeMs = mergeRounds(*flat);
  const qint64 flatRows = flat->DataCount();

  // The list shown in a window: the main thread's part of merges and removals, a folder switch
  // queued behind an animated merge, and one swipe event.
  env->preferences = std::make_shared<PreferenceModel>();
  env->preferences->setValue(PrefKey::usegGpu, true);
  KTrackingArea::setPointerLocator([] { return QPoint(-100000, -100000); });
  KScrollView window(QRectF(0, 0, 380, 800));
  auto* tableView = new MessagesTableView(QRectF(0, 0, 380, 800));
  auto source = std::make_shared<MessageListDataSource>(tableView);
  tableView->setDataSource(source);
  tableView->setDelegate(source);
  window.setDocumentView(tableView);
  window.show();
  ListNeighbours shownNeighbours{env, std::make_shared<bench::NoListDelays>(), source};
  auto shownList = MessageListController::create(shownNeighbours, 6);
  source->setController(shownList);
  source->setPreferences(env->preferences);
  tableView->setList(shownList);
  shownList->RefreshMessageTableForSelectedFolder();
  if (!bench::waitSettled(*shownList)) return 5;
  QApplication::processEvents();
  const qint64 shownRows = shownList->DataCount();
  std::vector<double> mergeMain, removeMain, switchMs;
  qint64 removedRows = 0;
  for (int round = 0; round < 7; ++round) {
    QList<LightModelPtr> batch;
    for (qint64 i = 0; i < 100; ++i) batch << generated(n + added++, account);
    const auto stored = messages->intake().AddMessagesDb(batch, env->inbox, true).inserted;
    shownList->AddLayoutMessages(env->inbox, stored);
    if (!bench::waitSettled(*shownList)) return 6;
    mergeMain.push_back(double(shownList->lastEditNs()) / 1e6);
    QApplication::processEvents();
  }
  {
    // 1,000 scattered rows removed, sliding out as ghosts.
    std::vector<double> ms;
    for (int round = 0; round < 5; ++round) {
      QList<LightModelPtr> gone;
      const qint64 rows = shownList->DataCount();
      for (qint64 i = 0; i < 1000; ++i) gone << shownList->MessageForRow((i * 7919 + round * 13) % rows);
      shownList->RemoveLayoutMessages(env->inbox, gone);
      if (!bench::waitSettled(*shownList)) return 7;
      removedRows += rows - shownList->DataCount();
      removeMain.push_back(double(shownList->lastEditNs()) / 1e6);
      QApplication::processEvents();
    }
  }
  {
    // New mail slides in for 1.8 s; the user picks another folder at once: it is shown without
    // waiting for the slide.
    for (int round = 0; round < 5; ++round) {
      QList<LightModelPtr> batch;
      for (qint64 i = 0; i < 10; ++i) batch << generated(n + added++, account);
      const auto stored = messages->intake().AddMessagesDb(batch, env->inbox, true).inserted;
      shownList->AddLayoutMessages(env->inbox, stored);
      if (!bench::waitSettled(*shownList)) return 8;
      const FolderPtr inbox = env->inbox;
      env->inbox = trash;  // the selected folder
      timer.start();
      shownList->RefreshMessageTableForSelectedFolder();
      if (!bench::waitSettled(*shownList)) return 9;
      switchMs.push_back(double(timer.nsecsElapsed()) / 1e6);
      env->inbox = inbox;
      shownList->RefreshMessageTableForSelectedFolder(false);
      if (!bench::waitSettled(*shownList)) return 10;
      QApplication::processEvents();
    }
  }
  // One Option drag event on a row: its cell's x and its row view's redraw, nothing else laid out.
  double swipeUs = 0, swipeDrawnUs = 0;
  int otherRowsMoved = 0;
  {
    const qint64 row = 3;
    const double y = tableView->rectOfRow(row).center().y();
    auto event = [&](QEvent::Type type, double x) {
      QMouseEvent e(type, QPointF(x, y), tableView->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::AltModifier);
      if (type == QEvent::MouseButtonPress) tableView->mouseDown(&e);
      else if (type == QEvent::MouseMove) tableView->mouseDragged(&e);
      else tableView->mouseUp(&e);
    };
    std::vector<std::pair<KTableRowView*, QRectF>> others;
    for (qint64 r = 0; r < 8; ++r)
      if (r != row)
        if (KTableRowView* v = tableView->rowViewAtRow(r, false)) others.push_back({v, v->frame()});
    event(QEvent::MouseButtonPress, 100);
    const int moves = 2000;
    timer.start();
    for (int i = 1; i <= moves; ++i) event(QEvent::MouseMove, 100 + (i % 60));
    swipeUs = double(timer.nsecsElapsed()) / 1e3 / moves;
    // The same with the row view drawn at once after each event (the cell's picture over the
    // swipe background), as the next frame would.
    KTableRowView* swiped = tableView->rowViewAtRow(row, false);
    timer.start();
    for (int i = 1; i <= moves; ++i) {
      event(QEvent::MouseMove, 100 + 80 + (i % 60));
      if (swiped) swiped->repaint();
    }
    swipeDrawnUs = double(timer.nsecsElapsed()) / 1e3 / moves;
    for (const auto& [v, f] : others) otherRowsMoved += v->frame() != f;
    event(QEvent::MouseButtonRelease, 100);  // short of the threshold: springs back
  }
  tableView->setDataSource({});
  tableView->setDelegate({});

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
  line("merge_100_new_back_to_back_ms", mergePacedMs);
  std::printf("rows_shown_conversations_off: %lld\n", flatRows);
  line("swap_main_conversations_off_ms", flatSwap);
  line("row_for_message_conversations_off_ns", flatLookupNs);
  line("merge_100_new_conversations_off_ms", flatMergeMs);
  line("raw_sort_200k_ms", bench::median(raw));
  std::printf("rows_shown_in_window: %lld\n", shownRows);
  line("merge_100_into_200k_ms", bench::median(mergeMain));
  line("remove_1000_of_200k_ms", bench::median(removeMain));
  std::printf("rows_removed_in_5_rounds: %lld\n", removedRows);
  line("folder_switch_during_merge_ms", bench::median(switchMs));
  line("swipe_event_us", swipeUs);
  line("swipe_event_drawn_us", swipeDrawnUs);
  std::printf("swipe_other_rows_laid_out: %d\n", otherRowsMoved);
  std::fprintf(stderr, "(checksum %lld)\n", sum);
  return 0;
}
