// The autosave's write against its anchor, in one run on the program's own Local.db (journal
// DELETE, synchronous FULL): a draft of 100 KB saved through the program's outbox (the snapshot
// handed over on the main thread, written on the outbox's queue, answered back on the main
// thread) against a raw UPDATE of the same row's content with the same bytes on the same file.
// The two alternate, so that the disk's moods fall on both alike.
// Prints queued_save_ms and raw_update_ms (medians), autosave_write_ratio (their quotient, at most
// 1.5) and save_call_main_thread_us (the median time the main thread spends handing a save over).
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <vector>

#include "BenchImapServer.h"
#include "app/outbox/AppOutbox.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kRounds = 60;

DraftSnapshot snapshot(qint64 rowid, quint64 generation) {
  DraftSnapshot s;
  s.rowid = rowid;
  s.generation = generation;
  s.identityAddress = QStringLiteral("bench@example.org");
  s.to = {MCOAddress::addressWithMailbox(QStringLiteral("you@example.org"))};
  s.subject = QStringLiteral("Autosave");
  // 100 KB of text that changes with each generation, as typing does.
  s.text = QStringLiteral("generation %1\n").arg(generation) + QString(100 * 1024, QChar(u'a' + int(generation % 26)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  AppOutbox::Hooks hooks;
  hooks.account = [](qint64) { return AccountModelPtr(); };
  auto outbox = AppOutbox::create(std::move(hooks));
  outbox->open(db, dir.filePath(QStringLiteral("Messages")));

  std::vector<double> handOver;
  auto save = [&](const DraftSnapshot& s) {
    std::optional<DraftSaved> answer;
    const auto t = bench::Clock::now();
    outbox->saveDraft(s, [&](DraftSaved d) { answer = d; });
    handOver.push_back(since(t) * 1e6);
    while (!answer) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!answer->error.ok()) {
      std::fprintf(stderr, "the save failed: %s\n", qPrintable(answer->error.description));
      std::exit(2);
    }
    return *answer;
  };
  const qint64 rowid = save(snapshot(0, 1)).rowid;
  const DbRows stored = db->Select(QStringLiteral("SELECT infox FROM Local WHERE idx = ?"), {rowid});
  if (stored.size() != 1) return 2;
  const QByteArray infox = stored.first().value(QStringLiteral("infox")).toByteArray();

  std::vector<double> queued, raw;
  handOver.clear();
  for (int i = 0; i < kRounds; ++i) {
    const DraftSnapshot s = snapshot(rowid, quint64(i + 2));
    auto t = bench::Clock::now();
    save(s);
    queued.push_back(since(t) * 1e3);
    t = bench::Clock::now();
    if (!db->Generic(QStringLiteral("UPDATE Local SET infox = ? WHERE idx = ?"), {infox, rowid})) return 3;
    raw.push_back(since(t) * 1e3);
  }
  outbox->close();
  const double q = median(queued), r = median(raw);
  std::printf("queued_save_ms: %.3f\n", q);
  std::printf("raw_update_ms: %.3f\n", r);
  std::printf("autosave_write_ratio: %.3f\n", r > 0 ? q / r : 0.0);
  std::printf("save_call_main_thread_us: %.1f\n", median(handOver));
  return 0;
}
