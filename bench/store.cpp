// The local store's speed on a synthetic corpus made here: intake in batches of 500 against the
// same rows written by plain prepared statements, intake of header records in the sync's chunks
// of 10, the search rows' catch-up, cold start of 200,000 messages, memory per indexed message,
// threading, and one- and two-word full-text searches over every shard. The load's anchor is
// SQLite reading the same columns of every row without making records.
// SKYLARK_BENCH_MESSAGES overrides the corpus size; SKYLARK_BENCH_ONLY (a comma list of intake,
// raw, chunk10, raw_chunk10, raw_insert, load, thread, shapes, search, two_folders) runs only those
// parts. The shapes part times intake and threading of large threads (one long chain, one subject
// without references, one wide tree) against ordinary conversations of the same count.
#include <malloc.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "platform/foundation/ErrorReport.h"
#include "core/Const.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/UserDefaults.h"
#include "store/AccountStore.h"
#include "store/DbConnection.h"
#include "store/DbCursor.h"
#include "store/DbMsg.h"
#include "store/DbMulti.h"
#include "store/DbSearchNg.h"
#include "store/FullTextSearch.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "store/MessageThreading.h"
#include "store/StandaloneStoreAccount.h"
#include "store/StoreSchema.h"

#include "BenchCorpus.h"
#include "BenchStats.h"

using namespace skylark;
using namespace skylark::benchcorpus;
using skylark::bench::processCpuSeconds;
using skylark::bench::threadCpuSeconds;

namespace {

// A store that does not open makes every figure after it meaningless.
void storeOpened(const skylark::Error& error) {
  if (error.ok()) return;
  std::fprintf(stderr, "the store did not open: %s\n", qPrintable(error.description));
  std::exit(1);
}

constexpr int kBatch = 500;

// ---- Thread shapes: the same messages as above, threaded as large threads are ----
// ordinary: the conversations of up to 8 above. chain: one subject, each message answering the
// one before, its References the previous 100 ids (a mailing list's or a ticket's long thread).
// cron: one subject and no references at all (a bot's reports). wide: one thread of many
// branches, each message answering an earlier one picked at random, its References the path from
// the first message down (a busy list's tree).
enum class Shape { Ordinary, Chain, Cron, Wide };
constexpr qint64 kShapeMessages = 20000;

QString shapedId(const char* kind, qint64 n) { return QStringLiteral("<%1.%2@lists.example.com>").arg(QLatin1StringView(kind)).arg(n); }

// The message a wide thread's message n answers (none for the first).
qint64 wideParent(qint64 n) {
  if (n == 0) return -1;
  std::mt19937_64 rng(quint64(n) * 0xD1B54A32D192ED03ull + 3);
  return qint64(rng() % quint64(n));
}

Synthetic shaped(Shape shape, qint64 n) {
  Synthetic m = synthetic(n);
  switch (shape) {
    case Shape::Ordinary:
      return m;
    case Shape::Chain:
      m.messageId = shapedId("chain", n);
      m.references.clear();
      for (qint64 k = std::max<qint64>(0, n - 100); k < n; ++k) m.references << shapedId("chain", k);
      m.inReplyTo = n ? QStringList{shapedId("chain", n - 1)} : QStringList{};
      m.subject = n ? QStringLiteral("Re: [list] nightly build failures") : QStringLiteral("[list] nightly build failures");
      return m;
    case Shape::Cron:
      m.messageId = shapedId("cron", n);
      m.references.clear();
      m.inReplyTo.clear();
      m.subject = QStringLiteral("Cron <root@build> run-parts /etc/cron.hourly");
      return m;
    case Shape::Wide: {
      m.messageId = shapedId("wide", n);
      m.references.clear();
      for (qint64 p = wideParent(n); p >= 0; p = wideParent(p)) m.references.prepend(shapedId("wide", p));
      m.inReplyTo = m.references.isEmpty() ? QStringList{} : QStringList{m.references.last()};
      m.subject = n ? QStringLiteral("Re: proposal: a new release process") : QStringLiteral("proposal: a new release process");
      return m;
    }
  }
  return m;
}

const char* shapeName(Shape shape) {
  switch (shape) {
    case Shape::Ordinary: return "ordinary";
    case Shape::Chain: return "chain";
    case Shape::Cron: return "cron";
    case Shape::Wide: return "wide";
  }
  return "";
}

// Whether the part runs: every part unless SKYLARK_BENCH_ONLY names some.
bool runs(const char* part) {
  static const QStringList only = qEnvironmentVariable("SKYLARK_BENCH_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
  return only.isEmpty() || only.contains(QLatin1String(part));
}

qint64 messageCount() {
  const qint64 n = qEnvironmentVariableIntValue("SKYLARK_BENCH_MESSAGES");
  return n > 0 ? n : 200000;
}

// Every arena's blocks in use and the large blocks malloc maps on their own (big vectors such as
// a folder's membership or the index).
size_t heapInUse() {
  malloc_trim(0);
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The benchmark's files: a temporary folder, or the folder SKYLARK_BENCH_DIR names, which is
// kept (a part run later with SKYLARK_BENCH_ONLY, e.g. under a profiler, then reads its store).
struct Corpus {
  struct Temporary {};
  Corpus() = default;
  explicit Corpus(Temporary) : dir(tmp.path()) {}  // always a temporary folder
  QTemporaryDir tmp;
  QDir dir{qEnvironmentVariableIsSet("SKYLARK_BENCH_DIR") ? qEnvironmentVariable("SKYLARK_BENCH_DIR") : tmp.path()};
  UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
  qint64 keyProvider = StandaloneStoreAccount::Settings{}.keyProvider;  // the kind of account
  std::shared_ptr<StandaloneStoreAccount> account() {
    StandaloneStoreAccount::Settings s;
    s.defaults = &defaults;
    s.keyProvider = keyProvider;
    return StandaloneStoreAccount::create(s);
  }
  QString storePath() const { return dir.filePath(QStringLiteral("user@example.com_1")); }
};

// ---- Intake (the message intake's own work: ids, threads, message rows; search rows queued) ----
// `catchUp` receives the seconds from the last intake's return until every message is searchable.
using Generator = std::function<Synthetic(qint64)>;

double benchIntake(Corpus& corpus, qint64 n, double* catchUp, const Generator& make = synthetic) {
  auto acc = corpus.account();
  storeOpened(acc->store()->InitDb(corpus.storePath()));
  MessageStoreSetup setup;
  setup.attachDir = corpus.dir.filePath(QStringLiteral("AttachmentsNg"));
  MessageStorePtr messages = MessageStore::create(acc->store(), setup);
  acc->setMessages(messages);
  FolderPtr inbox = makeInbox(acc);
  QElapsedTimer timer;
  qint64 spent = 0;
  for (qint64 start = 0; start < n; start += kBatch) {
    QList<LightModelPtr> batch;
    for (qint64 i = start; i < std::min(n, start + kBatch); ++i) batch << recordOf(make(i), acc, i + 1);
    timer.start();  // making the records is the back end's work, not the store's
    messages->intake().AddMessagesDb(batch, inbox, true);
    spent += timer.nsecsElapsed();
  }
  timer.start();
  acc->store()->search().Flush();
  *catchUp = double(timer.nsecsElapsed()) / 1e9;
  reportError(acc->store()->CloseDb(), QStringLiteral("closing the bench's store"));
  return double(n) / (double(spent) / 1e9);
}

// ---- Header records in the sync's chunks of 10, into a store of their own ----
// `cpuRate` receives the same rate by the calling thread's CPU time (the intake runs on it).
double benchIntakeChunks(qint64 n, double* cpuRate) {
  Corpus corpus;
  auto acc = corpus.account();
  storeOpened(acc->store()->InitDb(corpus.storePath()));
  MessageStorePtr messages = MessageStore::create(acc->store(), MessageStoreSetup{});
  acc->setMessages(messages);
  FolderPtr inbox = makeInbox(acc);
  QElapsedTimer timer;
  qint64 spent = 0;
  double cpu = 0;
  for (qint64 start = 0; start < n; start += 500) {
    QList<LightModelPtr> records;
    for (qint64 i = start; i < std::min(n, start + 500); ++i) records << recordOf(synthetic(i), acc, i + 1, false);
    for (qsizetype at = 0; at < records.size(); at += 10) {
      const QList<LightModelPtr> chunk = records.mid(at, 10);
      // The rows' archives are made beforehand, as the sync makes them on its fetch's build thread
      // (and as the anchor makes its values before its clock).
      std::vector<MessageIntake::RowArchives> made;
      made.reserve(size_t(chunk.size()));
      QList<const MessageIntake::RowArchives*> archives;
      for (const LightModelPtr& r : chunk) archives << &made.emplace_back(MessageIntake::ArchiveRow(*r->_realExt()));
      const double cpuBefore = threadCpuSeconds();
      timer.start();
      messages->intake().AddMessagesDb(chunk, inbox, true, archives);
      spent += timer.nsecsElapsed();
      cpu += threadCpuSeconds() - cpuBefore;
    }
  }
  reportError(acc->store()->CloseDb(), QStringLiteral("closing the bench's store"));
  *cpuRate = double(n) / cpu;
  return double(n) / (double(spent) / 1e9);
}

// ---- The same rows by plain prepared statements into the same kinds of files ----
// Message shards (WAL, with their indexes), Data.db (WAL: MessageId, Thread, SubjectThread) and
// Search shards (FTS4, rollback journal), one transaction per file per batch. The rows' values are
// made beforehand: this is what SQLite itself does with the intake's work. In chunks of 10 of
// header records (`chunk` 10, no bodies, no search rows: the intake writes those later, off the
// caller's thread) it is the floor of the sync's commits, two per chunk.
struct RawShape {
  qint64 chunk = kBatch;
  bool bodies = true;
  bool search = true;
  bool hot = false;  // the intake's page cache and memory map on Data.db and the shards
};

double benchRawSameRows(Corpus& corpus, qint64 n, RawShape shape = {}) {
  QTemporaryDir dir;
  auto acc = corpus.account();
  const qint64 bunch = acc->bunchForDb();
  const DbQuillPtr data = DbQuill::initWithName(QStringLiteral("Data"), dir.path(), true);
  StoreSchema::InitializeMessageIds(*data);
  StoreSchema::InitalizeThreads(*data);
  StoreSchema::InitializeSubjectThreads(*data);
  const DbMultiPtr shards = DbMulti::initWithName<DbMsg>(StoreSchema::kMessage, dir.path(), bunch, true);
  const DbMultiPtr search = DbMulti::initWithName<DbSearchNg>(StoreSchema::kSearch, dir.path(), bunch, false);
  QSet<const DbQuill*> heated;
  auto hot = [&](const DbQuillPtr& db) {
    if (shape.hot && !heated.contains(db.get())) {
      heated.insert(db.get());
      db->SetCacheSize(AccountStore::kHotCachePages);
      db->SetMmapSize(AccountStore::kHotMmapBytes);
    }
    return db;
  };
  hot(data);
  FolderPtr inbox = FolderModel::init();
  inbox->setAcc(acc);
  inbox->setRowid(1);
  struct Row {
    qint64 rowid;
    QString messageId, subject;
    QString columns;
    QVariantList values;
    SearchRow search;
  };
  QElapsedTimer timer;
  qint64 spent = 0;
  for (qint64 start = 0; start < n; start += kBatch) {
    QList<Row> rows;
    for (qint64 i = start; i < std::min(n, start + kBatch); ++i) {
      const Synthetic m = synthetic(i);
      LightModelPtr r = recordOf(m, acc, i + 1, shape.bodies);
      r->setRowid(i + 1);
      r->AddFolderInsert(inbox, i + 1, 2);
      Row row{i + 1, m.messageId, MessageThreading::cleanSubject(m.subject), {}, {}, {}};
      row.columns = MessageIntake::MessageColumns(*r->_realExt(), &row.values, *r);
      if (shape.search) row.search = SearchRow::fromRecord(*r);
      rows << row;
    }
    for (qsizetype at = 0; at < rows.size(); at += shape.chunk) {
      const QList<Row> chunk = rows.mid(at, shape.chunk);
      timer.start();
      data->inTransaction(QStringLiteral("raw data"), [&](DbConnection* c, bool*) {
        for (const Row& row : chunk) {
          c->executeUpdate(QStringLiteral("insert into MessageId (messageid) values (?)"), {row.messageId});
          c->executeUpdate(QStringLiteral("insert or ignore into Thread (threadid, messageid) values (?,?)"), {row.rowid, row.messageId});
          c->executeUpdate(QStringLiteral("insert or ignore into SubjectThread (subject, threadid, rowidPresent) values (?,0,x'')"),
                           {row.subject});
        }
      });
      QMap<qint64, QList<const Row*>> byShard;
      for (const Row& row : chunk) byShard[DbMulti::ridFromRowId(row.rowid, bunch)] << &row;
      for (auto g = byShard.cbegin(); g != byShard.cend(); ++g) {
        hot(shards->dbForRid(g.key()))->inTransaction(QStringLiteral("raw rows"), [&](DbConnection* c, bool*) {
          for (const Row* row : g.value()) {
            c->executeUpdate(QStringLiteral("insert into Message (%1) values (%2)").arg(row->columns, DbQuill::MultiWhere(row->values.size())),
                             row->values);
          }
        });
        if (!shape.search) continue;
        search->dbForRid(g.key())->inTransaction(QStringLiteral("raw search"), [&](DbConnection* c, bool*) {
          for (const Row* row : g.value()) FullTextSearch::InsertSearchRow(*c, row->search);
        });
      }
      spent += timer.nsecsElapsed();
    }
  }
  return double(n) / (double(spent) / 1e9);
}

// ---- One table, no indexes, no search: the floor of a plain insert ----
double benchRawInsert(Corpus& corpus, qint64 n) {
  const DbQuillPtr db = DbQuill::initWithName(QStringLiteral("Raw"), corpus.dir.path(), true);
  db->Generic(QStringLiteral("CREATE TABLE IF NOT EXISTS Message (%1)").arg(StoreSchema::MessageColumns()));
  const QString insert = QStringLiteral(
      "insert into Message (idx, messageid, subject, uidfolderid, senderMailInt, senderAddr, senderDate, rcvDate, replyTox, tox, "
      "ccx, bccx, referencex, inReplyTox, attachmentsInternal, attachmentsExternal) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  const QByteArray map = ArchiveFolderUids(FolderUidMap{{1, UidFlags::make(1, 2)}});
  QElapsedTimer timer;
  qint64 spent = 0;
  for (qint64 start = 0; start < n; start += kBatch) {
    QList<QVariantList> rows;
    for (qint64 i = start; i < std::min(n, start + kBatch); ++i) {
      const Synthetic m = synthetic(i);
      const QByteArray to = m.to.isEmpty() ? QByteArray() : (m.to.first().second).toUtf8();
      rows.append({i + 1, m.messageId, m.subject, map, 0, m.fromMail.toUtf8(), m.date, m.date, QByteArray(), to, QByteArray(),
                   QByteArray(), m.references.join(' ').toUtf8(), m.inReplyTo.join(' ').toUtf8(), QByteArray(), QByteArray()});
    }
    timer.start();
    db->inTransaction(QStringLiteral("raw"), [&](DbConnection* c, bool*) {
      for (const QVariantList& row : rows) c->executeUpdate(insert, row);
    });
    spent += timer.nsecsElapsed();
  }
  return double(n) / (double(spent) / 1e9);
}

// ---- Cold start: open the intake's store and load every shard ----
void benchLoad(Corpus& corpus, double* seconds, double* bytesPerMessage, double* cpu = nullptr) {
  const size_t before = heapInUse();
  auto acc = corpus.account();
  // SKYLARK_BENCH_BOOTTEST=1 prints the load's own timing lines.
  if (qEnvironmentVariableIntValue("SKYLARK_BENCH_BOOTTEST")) Const::sharedConst().setBoottest(true);
  QElapsedTimer timer;
  const double cpuBefore = processCpuSeconds();
  timer.start();
  storeOpened(acc->store()->InitDb(corpus.storePath()));
  const auto report = acc->store()->PostLoad(true);
  *seconds = double(timer.nsecsElapsed()) / 1e9;
  if (cpu) *cpu = processCpuSeconds() - cpuBefore;
  Const::sharedConst().setBoottest(false);
  const size_t after = heapInUse();
  *bytesPerMessage = report.messages ? double(after - before) / double(report.messages) : 0;
  reportError(acc->store()->CloseDb(), QStringLiteral("closing the bench's store"));
}

// ---- The load's anchor: SQLite reading the load's columns of every row, no records made ----
// Every shard at once, as the load reads them.
double benchLoadFloor(Corpus& corpus) {
  auto acc = corpus.account();
  storeOpened(acc->store()->InitDb(corpus.storePath()));
  const QString query = AccountStore::LoadQuery(false, false);
  const QList<DbQuillPtr> shards = acc->store()->dbMultiMessage()->dictdbs().values();
  QElapsedTimer timer;
  timer.start();
  const qint64 rows = DbMulti::forEachShardInParallel<qint64>(
      shards,
      [&](const DbQuillPtr& shard) {
        qint64 n = 0;
        Error error;
        shard->SelectBulkLoadEach(query, [&](const DbBulkRow& row, QByteArrayView map) { n += row.idx > 0 && !map.isEmpty(); }, &error);
        return n;
      },
      [](qint64& all, qint64 part) { all += part; });
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  if (rows == 0) std::fprintf(stderr, "load floor read no rows\n");
  reportError(acc->store()->CloseDb(), QStringLiteral("closing the bench's store"));
  return seconds;
}

// ---- The same corpus with every message also in an All Mail folder, under the same uid ----
void addAllMailEverywhere(Corpus& corpus) {
  auto acc = corpus.account();
  storeOpened(acc->store()->InitDb(corpus.storePath()));
  FolderPtr all = FolderModel::init();
  all->setAcc(acc);
  all->setName(QStringLiteral("[Gmail]/All Mail"));
  all->setStandardFolderid(kFolderAllMail);
  all = acc->store()->folders().AddFolder(all);
  const qint64 allRowid = all->rowid();
  for (const DbQuillPtr& shard : acc->store()->dbMultiMessage()->dictdbs()) {
    shard->inTransaction(QStringLiteral("bench all mail"), [&](DbConnection* c, bool*) {
      if (!c) return;
      QList<std::pair<qint64, QByteArray>> rows;
      DbCursor cursor = c->executeQuery(QStringLiteral("select rowid, uidfolderid from Message"));
      while (cursor.next()) rows.append({cursor.valueForColumn(0).toLongLong(), cursor.valueForColumn(1).toByteArray()});
      for (const auto& [rowid, bytes] : rows) {
        FolderUidMap map = UnarchiveFolderUids(bytes).map;
        if (map.isEmpty()) continue;
        map.insert(allRowid, UidFlags::make(map.first()->uid(), map.first()->flags()));
        c->executeUpdate(QStringLiteral("update Message set uidfolderid = ? where rowid = ?"), {ArchiveFolderUids(map), rowid});
      }
    });
  }
  reportError(acc->store()->CloseDb(), QStringLiteral("closing the bench's store"));
}

// ---- Threading of the same corpus on a fresh data file ----
// Reference threads, and with `subjects` subject threads too (as the intake makes both).
double benchThreading(Corpus& corpus, qint64 n, double* cpu, const Generator& make = synthetic, bool subjects = false) {
  QTemporaryDir fresh;
  auto acc = corpus.account();
  storeOpened(acc->store()->InitDb(fresh.path()));
  MessageStorePtr messages = MessageStore::create(acc->store(), MessageStoreSetup{});
  MessageThreading& threading = messages->threading();
  QElapsedTimer timer;
  qint64 spent = 0;
  *cpu = 0;
  for (qint64 start = 0; start < n; start += kBatch) {
    QList<MessageThreading::Planned> batch;
    QList<LightModelPtr> records;  // what subject threading reads: a row id and a subject
    for (qint64 i = start; i < std::min(n, start + kBatch); ++i) {
      const Synthetic m = make(i);
      batch.append({m.messageId, m.references, m.inReplyTo});
      if (!subjects) continue;
      LightModelPtr r = LightModel::initWithAccount(acc);
      DetailPtr d = LightModelExtension::initWithLightModel(r);
      r->set_realExt(d);
      d->_subject.set(m.subject);
      r->setRowid(i + 1);
      records << r;
    }
    const double cpuBefore = threadCpuSeconds();
    timer.start();
    MessageThreading::Batch threads;
    acc->store()->dbData()->inTransaction(QStringLiteral("bench threading"), [&](DbConnection* c, bool*) {
      if (!c) return;
      threading.Plan(*c, threads, batch);
      for (qsizetype i = 0; i < batch.size(); ++i) {
        const MessageThreading::Planned& m = batch[i];
        if (subjects) {
          threading.SubjectThreading(*c, records[i], &threads);
          threads.pending.insert(records[i]->rowid(), records[i]);
        }
        threading.Threading(*c, m.messageId, m.reference, m.inReplyTo, &threads);
      }
    });
    threading.ApplyEffects(threads.effects);
    spent += timer.nsecsElapsed();
    *cpu += threadCpuSeconds() - cpuBefore;
  }
  reportError(acc->store()->CloseDb(), QStringLiteral("closing the bench's store"));
  return double(spent) / 1e9;
}

// ---- Each shape's intake and threading of kShapeMessages, each in a store of its own ----
// The ordinary shape of the same size is the anchor: a large thread should cost per message
// what a small one does. Rounds of every shape alternate with the anchor's, so all meet the same
// machine, and each figure is its best round.
void benchShapes() {
  struct Figures {
    double intake = 0, thread = 0;
  };
  auto measure = [](Shape shape) {
    Figures f;
    const Generator make = [shape](qint64 i) { return shaped(shape, i); };
    {
      Corpus corpus{Corpus::Temporary{}};
      double catchUp = 0;
      f.intake = benchIntake(corpus, kShapeMessages, &catchUp, make);
    }
    {
      Corpus corpus{Corpus::Temporary{}};
      double cpu = 0;
      f.thread = benchThreading(corpus, kShapeMessages, &cpu, make, true);
    }
    return f;
  };
  // SKYLARK_BENCH_SHAPES (a comma list of chain, cron, wide) measures only those beside the anchor.
  const QStringList only = qEnvironmentVariable("SKYLARK_BENCH_SHAPES").split(QLatin1Char(','), Qt::SkipEmptyParts);
  QList<Shape> shapes{Shape::Ordinary};
  for (Shape shape : {Shape::Chain, Shape::Cron, Shape::Wide}) {
    if (only.isEmpty() || only.contains(QLatin1String(shapeName(shape)))) shapes << shape;
  }
  constexpr int kRounds = 3;
  QList<Figures> best(shapes.size());
  for (int round = 0; round < kRounds; ++round) {
    for (qsizetype k = 0; k < shapes.size(); ++k) {
      const Figures f = measure(shapes[k]);
      if (round == 0 || f.intake > best[k].intake) best[k].intake = f.intake;
      if (round == 0 || f.thread < best[k].thread) best[k].thread = f.thread;
    }
  }
  for (qsizetype k = 0; k < shapes.size(); ++k) {
    std::printf("shape_%s_intake_msgs_per_s: %.0f\n", shapeName(shapes[k]), best[k].intake);
    std::printf("shape_%s_thread_s: %.3f\n", shapeName(shapes[k]), best[k].thread);
  }
  for (qsizetype k = 1; k < shapes.size(); ++k) {
    std::printf("%s_intake_ratio: %.2f\n", shapeName(shapes[k]), best[k].intake / best[0].intake);
    std::printf("%s_thread_ratio: %.2f\n", shapeName(shapes[k]), best[k].thread / best[0].thread);
  }
}

// ---- Full-text search over every shard, median of repeated runs ----
double medianSearchMs(FullTextSearch& search, const QList<SearchTerm>& terms) {
  QList<double> ms;
  for (int i = 0; i < 15; ++i) {
    QElapsedTimer timer;
    timer.start();
    const QueryModelPtr q = search.SearchForSearchModels(terms);
    ms << double(timer.nsecsElapsed()) / 1e6;
    if (i == 0 && q->ids.isEmpty()) std::fprintf(stderr, "search found nothing\n");
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void benchSearch(Corpus& corpus, double* oneWord, double* twoWords) {
  auto acc = corpus.account();
  storeOpened(acc->store()->InitDb(corpus.storePath()));
  FullTextSearch& search = acc->store()->search();
  search.SearchForSearchModels({SearchTerm::text(QStringLiteral("warm"))});  // first page reads
  // Words of middling frequency, as a user types them.
  *oneWord = medianSearchMs(search, {SearchTerm::text(vocabularyWord(1500))});
  *twoWords = medianSearchMs(search, {SearchTerm::text(vocabularyWord(1500)), SearchTerm::text(vocabularyWord(4000))});
  reportError(acc->store()->CloseDb(), QStringLiteral("closing the bench's store"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
  const qint64 n = messageCount();
  Corpus corpus;
  double intake = 0;
  double imapBytes = 0;  // the load's memory a message, for the Exchange account's anchor
  if (runs("intake")) {
    double catchUp = 0;
    intake = benchIntake(corpus, n, &catchUp);
    std::printf("intake_msgs_per_s: %.0f\n", intake);
    std::printf("search_catch_up_s: %.3f\n", catchUp);
  }
  if (runs("raw")) {
    const double raw = benchRawSameRows(corpus, n);
    std::printf("raw_same_rows_msgs_per_s: %.0f\n", raw);
    if (intake > 0) std::printf("intake_vs_raw_same_rows: %.2f\n", intake / raw);
  }
  if (runs("chunk10")) {
    double cpuRate = 0;
    std::printf("intake_headers_chunk10_msgs_per_s: %.0f\n", benchIntakeChunks(std::min<qint64>(n, 50000), &cpuRate));
    std::printf("intake_headers_chunk10_cpu_msgs_per_s: %.0f\n", cpuRate);
  }
  if (runs("raw_chunk10")) {
    std::printf("raw_chunk10_msgs_per_s: %.0f\n", benchRawSameRows(corpus, std::min<qint64>(n, 50000), {10, false, false, true}));
  }
  if (runs("raw_insert")) std::printf("raw_insert_one_table_no_index_no_search_msgs_per_s: %.0f\n", benchRawInsert(corpus, n));
  if (runs("load")) {
    // A program starting cold does not start while the system still writes back the gigabyte
    // the parts before wrote: that writing is done first.
    ::sync();
    double loadSeconds = 0, bytes = 0, loadCpu = 0;
    benchLoad(corpus, &loadSeconds, &bytes, &loadCpu);
    std::printf("load_200k_s: %.3f\n", loadSeconds);
    std::printf("load_200k_cpu_s: %.3f\n", loadCpu);
    std::printf("index_bytes_per_msg: %.0f\n", bytes);
    imapBytes = bytes;
    std::printf("load_floor_read_rows_s: %.3f\n", benchLoadFloor(corpus));
  }
  if (runs("exchange_load")) {
    // The same messages as an Exchange account stores them: each message's uid is its index
    // row's, the item ids and change keys stay in that index (not loaded), so the load keeps as
    // much a message as IMAP's.
    Corpus exchange{Corpus::Temporary{}};
    exchange.keyProvider = 200;
    double catchUp = 0, seconds = 0, bytes = 0;
    benchIntake(exchange, n, &catchUp);
    ::sync();
    benchLoad(exchange, &seconds, &bytes);
    std::printf("exchange_load_s: %.3f\n", seconds);
    std::printf("index_bytes_per_msg_exchange: %.0f (limit 250)\n", bytes);
    if (imapBytes > 0) std::printf("index_bytes_exchange_vs_imap: %.3f (limit 1.05; IMAP's %.0f in this run)\n", bytes / imapBytes, imapBytes);
  }
  if (runs("thread")) {
    double threadCpu = 0;
    std::printf("thread_200k_s: %.3f\n", benchThreading(corpus, n, &threadCpu));
    std::printf("thread_200k_cpu_s: %.3f\n", threadCpu);
  }
  if (runs("shapes")) benchShapes();
  if (runs("search")) {
    double one = 0, two = 0;
    benchSearch(corpus, &one, &two);
    std::printf("search_one_word_ms: %.2f\n", one);
    std::printf("search_two_words_ms: %.2f\n", two);
  }
  if (runs("two_folders")) {
    addAllMailEverywhere(corpus);
    double twoFolderSeconds = 0, twoFolderBytes = 0;
    benchLoad(corpus, &twoFolderSeconds, &twoFolderBytes);
    std::printf("index_bytes_per_msg_two_folders: %.0f\n", twoFolderBytes);
  }
  return 0;
}
