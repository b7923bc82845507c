// The address store at the size of a long-lived mailbox: 100,000 addresses loaded into the
// published snapshot, the snapshot rebuilt, sender ids for 500 new mails and for a known one, an
// import of 10,000 and completion, each against a bare SQLite run over the same rows in the same
// run; the address book's filter over 100,000 rows and its window's first paint; the back-fill of
// 50,000 stored messages against bare UPDATEs of the same rows; the longest stall of the main
// thread while an import and the back-fill run, against the same ticks with nothing running.
// Best of five rounds (three for the back-fill).
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "BenchPaint.h"
#include "BenchStats.h"
#include "contacts/address_book/AddressBookController.h"
#include "contacts/address_book/AddressesWindow.h"
#include "contacts/store/AddressStore.h"
#include "contacts/store/SenderBackfill.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "store/AccountStore.h"
#include "store/DbMulti.h"
#include "store/DbQuill.h"
#include "store/FullTextSearch.h"
#include "store/MessageIndex.h"
#include "store/MessageIntake.h"
#include "store/MessageStore.h"
#include "store/StandaloneStoreAccount.h"

using namespace skylark;

namespace {

constexpr int kRounds = 5;
constexpr int kAddresses = 100000;

double wallBest(int rounds, const std::function<void()>& work) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return bench::best(t);
}

QString mailOf(int i) { return QStringLiteral("person%1.surname@domain%2.example").arg(i).arg(i % 977); }

// The anchor: every row of the table read by position into plain strings.
void rawRead(const QString& path, bool ordered = false) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, ordered ? "select mail, firstName, lastName, company, nickname, account, provider, domain, rank from Addressx order by rank desc, mail" : "select mail, firstName, lastName, company, nickname, account, provider, domain, rank from Addressx", -1, &st, nullptr);
  std::vector<QString> kept;
  kept.reserve(kAddresses);
  while (sqlite3_step(st) == SQLITE_ROW) {
    kept.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    for (int c = 1; c < 6; ++c) (void)QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
    (void)sqlite3_column_int64(st, 6);
    (void)QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 7)));
    (void)sqlite3_column_int64(st, 8);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The anchor of inserts: the same rows in one bare transaction.
void rawInsert(const QString& path, const char* table, int count, int offset) {
  sqlite3* db = nullptr;
  sqlite3_open(path.toUtf8().constData(), &db);
  sqlite3_exec(db, "pragma journal_mode=delete", nullptr, nullptr, nullptr);
  const QByteArray create = QByteArrayLiteral("create table if not exists ") + table +
                            " (mail TEXT NOT NULL, firstName TEXT NOT NULL, lastName TEXT NOT NULL, fullName TEXT NOT NULL, account TEXT NOT NULL, "
                            "provider INTEGER, domain TEXT NOT NULL, company TEXT NOT NULL, nickname TEXT NOT NULL); create unique index if not exists " +
                            table + "_mail on " + table + " (mail)";
  sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  const QByteArray insert =
      QByteArrayLiteral("insert into ") + table + " (mail,firstName,lastName,fullName,account,provider,domain,company,nickname) values (?,?,?,?,?,?,?,?,?)";
  sqlite3_prepare_v2(db, insert.constData(), -1, &st, nullptr);
  for (int i = 0; i < count; ++i) {
    const QByteArray mail = mailOf(offset + i).toUtf8();
    sqlite3_bind_text(st, 1, mail.constData(), int(mail.size()), SQLITE_TRANSIENT);
    for (int c = 2; c <= 5; ++c) sqlite3_bind_text(st, c, "Name", 4, SQLITE_STATIC);
    sqlite3_bind_int64(st, 6, 1);
    sqlite3_bind_text(st, 7, "domain.example", 14, SQLITE_STATIC);
    sqlite3_bind_text(st, 8, "", 0, SQLITE_STATIC);
    sqlite3_bind_text(st, 9, "", 0, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void rawKeys(const QString& path, int count, int offset) {
  sqlite3* db = nullptr;
  sqlite3_open(path.toUtf8().constData(), &db);
  sqlite3_exec(db, "pragma journal_mode=delete; create table if not exists K (idx INTEGER PRIMARY KEY AUTOINCREMENT, keyx TEXT NOT NULL, valuex BLOB);"
                   "create unique index if not exists K_keyx on K (keyx)",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "insert into K (keyx) values (?)", -1, &st, nullptr);
  for (int i = 0; i < count; ++i) {
    const QByteArray mail = mailOf(offset + i).toUtf8();
    sqlite3_bind_text(st, 1, mail.constData(), int(mail.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

QList<AddressPtr> people(int count, int offset) {
  QList<AddressPtr> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) out << AddressModel::initWithMailName(mailOf(offset + i), QStringLiteral("Person%1 Surname").arg(offset + i));
  return out;
}

std::shared_ptr<AddressStore> openAt(const QString& folder) {
  AddressStore::Options o;
  o.folder = folder;
  return AddressStore::open(std::move(o));
}

// Waits on the main thread, running its queue and events, until `done` (at most a minute).
void pumpUntil(const std::function<bool()>& done) { (void)MainQueue::shared()->pumpUntil(done, std::chrono::minutes(1)); }

// From making the Addresses window over `store` until its rows are in and painted.
double firstPaintMs(const std::shared_ptr<AddressStore>& store) {
  std::vector<double> t;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    AddressBookController::Ports ports;
    ports.store = store;
    const auto book = AddressBookController::create(std::move(ports));
    AddressesWindow window(book);
    window.show();
    book->rebuild();
    const qsizetype rows = store->snapshot()->size();
    pumpUntil([&] { return !book->busy() && book->rowCount() == rows && bench::painted(&window); });
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return bench::best(t);
}

// The longest time the main thread went without its 1-ms tick (less the tick), until `finished`.
double stallMaxMs(const std::function<bool()>& finished) {
  double worst = 0;
  QElapsedTimer clock;
  double last = 0;
  QTimer tick;
  tick.setInterval(1);
  tick.setTimerType(Qt::PreciseTimer);
  QEventLoop loop;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    MainQueue::shared()->pump();
    const double now = double(clock.nsecsElapsed()) / 1e6;
    worst = std::max(worst, now - last - 1);
    last = now;
    if (finished()) loop.quit();
  });
  clock.start();
  tick.start();
  loop.exec();
  return worst;
}

// An account store of `count` messages stored before there were sender ids (every row 0), from
// `senders` different senders.
struct StoredMail {
  QTemporaryDir dir;
  std::shared_ptr<StandaloneStoreAccount> account;
  AccountStorePtr store;
  MessageStorePtr messages;
  QList<qint64> rowids;

  StoredMail(int count, int senders) {
    StandaloneStoreAccount::Settings settings;
    settings.mail = QStringLiteral("me@example.com");
    settings.keyProvider = 10;
    account = StandaloneStoreAccount::create(settings);
    store = account->renewStore();
    if (!store->InitDb(dir.path()).ok()) std::fprintf(stderr, "backfill: the account store did not open\n");
    MessageStoreSetup setup;
    setup.attachDir = dir.path() + QStringLiteral("/AttachmentsNg");
    messages = MessageStore::create(store, std::move(setup));
    account->setMessages(messages);
    FolderPtr inbox = FolderModel::init();
    inbox->setAcc(account);
    inbox->setName(QStringLiteral("INBOX"));
    inbox->setStandardFolderid(kFolderInbox);
    inbox = store->folders().AddFolder(inbox);
    account->AddAccFolder(inbox);
    const QDateTime when = QDateTime::fromString(QStringLiteral("2023-05-01T10:00:00Z"), Qt::ISODate);
    for (int start = 0; start < count; start += 500) {
      QList<LightModelPtr> batch;
      for (int i = start; i < std::min(count, start + 500); ++i) {
        LightModelPtr r = LightModel::initWithAccount(account);
        DetailPtr d = LightModelExtension::initWithLightModel(r);
        d->fullLoaded.store(true);
        r->set_realExt(d);
        d->messageId.set(QStringLiteral("<old%1@example.org>").arg(i));
        d->_subject.set(QStringLiteral("Old %1").arg(i));
        d->senderDatey.set(when);
        d->rcvDatey.set(when);
        r->setSenderDate(when);
        d->addr.set(AddressModel::initWithMailName(QStringLiteral("sender%1@example.org").arg(i % senders), QStringLiteral("Sender")));
        d->tempUid.store(i + 1);
        batch << r;
      }
      messages->intake().AddMessagesDb(batch, inbox, true);
      for (const LightModelPtr& r : std::as_const(batch)) rowids << r->rowid();
    }
    // The search rows the intake queued are written before anything is timed.
    store->search().Flush();
  }
  ~StoredMail() {
    if (const Error closed = store->CloseDb(); !closed.ok()) std::fprintf(stderr, "backfill: %s\n", qPrintable(closed.description));
    account->setMessages(nullptr);
  }
  // Every row and record back at id 0, as before a first back-fill.
  void forget() {
    for (const DbQuillPtr& shard : store->dbMultiMessage()->dictdbs())
      if (shard) (void)shard->Generic(QStringLiteral("update %1 set senderMailInt = 0").arg(store->dbMultiMessage()->name()));
    for (const qint64 rowid : std::as_const(rowids))
      if (const LightModelPtr lm = store->index().LightMessageForRowId(rowid)) lm->setSenderMailInt(0);
  }
  // The anchor: the same rows given an id by rowid, in transactions of 2,000, on bare connections.
  void rawUpdate() {
    for (const DbQuillPtr& shard : store->dbMultiMessage()->dictdbs()) {
      if (!shard) continue;
      sqlite3* db = nullptr;
      sqlite3_open(shard->path().toUtf8().constData(), &db);
      std::vector<qint64> ids;
      sqlite3_stmt* rows = nullptr;
      const QByteArray select = QStringLiteral("select idx from %1").arg(store->dbMultiMessage()->name()).toUtf8();
      sqlite3_prepare_v2(db, select.constData(), -1, &rows, nullptr);
      while (sqlite3_step(rows) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(rows, 0));
      sqlite3_finalize(rows);
      const QByteArray update = QStringLiteral("update %1 set senderMailInt = ? where idx = ?").arg(store->dbMultiMessage()->name()).toUtf8();
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, update.constData(), -1, &st, nullptr);
      for (size_t at = 0; at < ids.size(); at += SenderBackfill::kChunk) {
        sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr);
        for (size_t i = at; i < std::min(ids.size(), at + size_t(SenderBackfill::kChunk)); ++i) {
          sqlite3_bind_int64(st, 1, qint64(i % 5000) + 1);
          sqlite3_bind_int64(st, 2, ids[i]);
          sqlite3_step(st);
          sqlite3_reset(st);
        }
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/Addresses");
  {
    auto store = openAt(folder);
    store->importAddressesNow(people(kAddresses, 0), QStringLiteral("Contacts"), 1, 0);
    store->flush();
  }
  const QString file = folder + QStringLiteral("/Addresses.db");
  const double raw = wallBest(kRounds, [&] { rawRead(file); });

  // Opening to the published snapshot of every row.
  const double load = wallBest(kRounds, [&] {
    auto store = openAt(folder);
    store->flush();
    if (store->snapshot()->size() != kAddresses) std::fprintf(stderr, "load: %lld rows\n", qint64(store->snapshot()->size()));
  });
  std::printf("store_load_ratio: %.3f\n", load / raw);
  std::printf("store_load_raw_ms: %.1f\n", raw * 1e3);
  // The same read in the snapshot's order (rank, then mail): the part of the load that is
  // SQLite's sort, for the report beside the ratio.
  std::printf("store_load_ordered_raw_ms: %.1f\n", wallBest(kRounds, [&] { rawRead(file, true); }) * 1e3);
  std::printf("store_load_ms: %.1f\n", load * 1e3);

  auto store = openAt(folder);
  store->flush();
  const QList<AddressPtr> rows = store->snapshot()->records();
  QList<GroupPtr> groups;
  const double build = wallBest(kRounds, [&] { (void)AddressSnapshot::build(1, rows, groups); });
  std::printf("snapshot_build_ratio: %.3f\n", build / raw);

  // The worst keystroke: a text that matches nothing scans every record.
  const AddressSnapshotPtr big = store->snapshot();
  const double completion = wallBest(kRounds, [&] { (void)AddressText::complete(*big, QStringLiteral("zzqx")); });
  std::printf("completion_worst_ms: %.3f\n", completion * 1e3);

  const double filter = wallBest(kRounds, [&] { (void)AddressBookController::filter(*big, QStringLiteral("zzqx")); });
  std::printf("book_filter_100k_ms: %.3f\n", filter * 1e3);
  // 500 new senders through one chunk, against one bare transaction inserting their keys.
  int next = kAddresses;
  const double ids = wallBest(kRounds, [&] {
    QStringList mails;
    for (int i = 0; i < 500; ++i) mails << mailOf(next + i);
    next += 500;
    (void)store->idsForChunk(mails);
  });
  int rawNext = 0;
  const double idsRaw = wallBest(kRounds, [&] {
    rawKeys(dir.path() + QStringLiteral("/keys.db"), 500, rawNext);
    rawNext += 500;
  });
  std::printf("sender_ids_500_ratio: %.3f\n", ids / idsRaw);

  const QStringList known{mailOf(kAddresses + 7)};
  constexpr int kLookups = 1000000;
  const double knownSeconds = wallBest(kRounds, [&] {
    qint64 sum = 0;
    for (int i = 0; i < kLookups; ++i) sum += store->knownSenderId(known.first());
    if (sum == 0) std::fprintf(stderr, "no id\n");
  });
  std::printf("sender_id_known_ns: %.1f\n", knownSeconds / kLookups * 1e9);

  // 10,000 new records through the writer, committed and published.
  // The incoming records are made before the clock starts, as the anchor's rows are.
  int importNext = 2 * kAddresses;
  std::vector<QList<AddressPtr>> incoming;
  for (int r = 0; r < kRounds; ++r) incoming.push_back(people(10000, importNext + r * 10000));
  int round = 0;
  const double import = wallBest(kRounds, [&] {
    store->importAddressesNow(incoming[size_t(round++)], QStringLiteral("Contacts"), 1, 0);
    store->flush();
  });
  int rawImportNext = 0;
  const double importRaw = wallBest(kRounds, [&] {
    rawInsert(dir.path() + QStringLiteral("/raw.db"), "R", 10000, rawImportNext);
    rawImportNext += 10000;
  });
  std::printf("import_10k_ratio: %.3f\n", import / importRaw);
  std::printf("import_10k_raw_ms: %.1f\n", importRaw * 1e3);
  {
    // The same insert into a copy of the store's file (its table and index at full size).
    const QString copy = dir.path() + QStringLiteral("/copy.db");
    QFile::copy(file, copy);
    int n = 3 * kAddresses;
    const double same = wallBest(kRounds, [&] {
      rawInsert(copy, "Addressx", 10000, n);
      n += 10000;
    });
    std::printf("import_10k_same_file_raw_ms: %.1f\n", same * 1e3);
  }

  // The Addresses window over every address, against the same window over none.
  {
    AddressStore::Options o;
    o.folder = dir.path() + QStringLiteral("/Empty");
    const auto none = AddressStore::open(std::move(o));
    none->flush();
    const double empty = firstPaintMs(none);
    const double full = firstPaintMs(store);
    std::printf("book_open_first_paint_ms: %.1f\n", full);
    std::printf("book_open_first_paint_empty_ms: %.1f\n", empty);
  }

  // The back-fill of 50,000 stored messages from 5,000 senders.
  {
    StoredMail mail(50000, 5000);
    // Each round of the anchor starts where the back-fill's do: every row at id 0, so both
    // grow the same records by the same bytes.
    std::vector<double> rawRounds;
    for (int r = 0; r < 3; ++r) {
      mail.forget();
      const auto start = std::chrono::steady_clock::now();
      mail.rawUpdate();
      rawRounds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double raw = bench::best(rawRounds);
    std::vector<double> t;
    for (int r = 0; r < 3; ++r) {
      mail.forget();
      const auto start = std::chrono::steady_clock::now();
      const SenderBackfill::Result done = SenderBackfill::run(*mail.store, *store);
      t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (done.updated != 50000) std::fprintf(stderr, "backfill: %lld rows\n", done.updated);
    }
    std::printf("backfill_50k_ratio: %.3f\n", bench::best(t) / raw);
    std::printf("backfill_50k_raw_ms: %.1f\n", raw * 1e3);

    // The main thread while an import of 10,000 (queued from it) and the back-fill run.
    const double idle = [&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      return stallMaxMs([&] { return std::chrono::steady_clock::now() >= until; });
    }();
    mail.forget();
    std::atomic<bool> imported{false}, filled{false};
    store->ImportAddresses(people(10000, 5 * kAddresses), QStringLiteral("Contacts"), 1, 0, [&](qint64) { imported = true; });
    std::thread backfill([&] {
      (void)SenderBackfill::run(*mail.store, *store);
      filled = true;
    });
    const double busy = stallMaxMs([&] { return imported.load() && filled.load(); });
    backfill.join();
    std::printf("main_stall_max_ms: %.2f\n", busy);
    std::printf("main_stall_idle_max_ms: %.2f\n", idle);
  }

  std::printf("addresses: %lld\n", qint64(store->snapshot()->size()));
  return 0;
}
