// The desktop's address books through the data server on a private bus of the bench's own: the
// registry and a book's connection made asynchronously against a bare e_source_registry_new_sync,
// 10,000 people read into the address store's published snapshot against a bare
// e_book_client_get_contacts_sync of the same book, "Add to Contacts" against a bare
// e_book_client_add_contact_sync, and "not available" on a bus without the data server (a child
// process of its own: one bus a process), with the longest gap of the main thread's timer.
#include <cstdio>

#ifndef SKYLARK_HAVE_EDS
int main() {
  std::printf("eds: built without the data server\n");
  return 0;
}
#else

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchStats.h"
#include "contacts/sources/EdsBook.h"
#include "contacts/store/AddressSnapshot.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "platform/eds/EdsWorker.h"
#include "platform/foundation/MainQueue.h"
#include "support/EdsBus.h"

using namespace skylark;
using skylark::testing::EdsBus;

namespace {

constexpr int kRounds = 5;

double ms(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

QByteArray card(int i, const QString& tag) {
  return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person%1;Bench\r\nFN:Bench Person%1\r\nEMAIL:b%1.%2@work.example.com\r\n"
                        "EMAIL:b%1.%2@home.example.com\r\nEND:VCARD\r\n")
      .arg(i)
      .arg(tag)
      .toUtf8();
}

int absent() {
  EdsBus& bus = EdsBus::shared(false);
  if (!bus.ok()) return std::fprintf(stderr, "no bus: %s\n", qPrintable(bus.why())), 1;
  std::vector<double> t;
  double longest = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto worker = EdsWorker::start();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    worker->readContacts([&](Error, QList<EdsBookCards>) { done = true; });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
      longest = std::max(longest, double(clock.elapsed() - last));
      last = clock.elapsed();
    });
    beat.start(5);
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(10));
    t.push_back(ms(start));
    worker->stop();
  }
  std::printf("eds_absent_ms: %.1f\n", bench::best(t));
  std::printf("eds_absent_main_gap_max_ms: %.1f\n", longest);
  bus.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && QByteArray(argv[1]) == "--absent") return absent();
  // The absent bus first, in a child of its own.
  {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--absent")});
    child.waitForFinished(120000);
  }
  EdsBus& bus = EdsBus::shared(true);
  if (!bus.ok()) return std::fprintf(stderr, "no bus: %s\n", qPrintable(bus.why())), 1;

  // The registry and the connections: the worker's first read of the books (one of one person),
  // against the same made synchronously: a bare registry, each enabled book connected and read.
  // The registry is one a process in both, while the bus's own is held.
  const QString small = bus.makeBook(QStringLiteral("Bench small"));
  EBookClient* smallClient = bus.connectBook(small);
  bus.addCards(smallClient, {card(0, QStringLiteral("small"))});
  g_object_unref(smallClient);
  std::vector<double> anchor, connect;
  for (int round = 0; round < kRounds; ++round) {
    anchor.push_back(EdsBus::offMain([] {
      const auto start = std::chrono::steady_clock::now();
      ESourceRegistry* r = e_source_registry_new_sync(nullptr, nullptr);
      if (!r) return ms(start);
      GList* books = e_source_registry_list_enabled(r, E_SOURCE_EXTENSION_ADDRESS_BOOK);
      for (GList* l = books; l; l = l->next) {
        EClient* c = e_book_client_connect_sync(E_SOURCE(l->data), 30, nullptr, nullptr);
        if (!c) continue;
        GSList* contacts = nullptr;
        EBookQuery* q = e_book_query_any_field_contains("");
        gchar* sexp = e_book_query_to_string(q);
        e_book_query_unref(q);
        e_book_client_get_contacts_sync(E_BOOK_CLIENT(c), sexp, &contacts, nullptr, nullptr);
        g_free(sexp);
        g_slist_free_full(contacts, g_object_unref);
        g_object_unref(c);
      }
      g_list_free_full(books, g_object_unref);
      const double t = ms(start);
      g_object_unref(r);
      return t;
    }));
    const auto worker = EdsWorker::start();
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    double took = 0;
    worker->readContacts([&](Error, QList<EdsBookCards>) {
      took = ms(start);
      done = true;
    });
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(30));
    connect.push_back(took);
    worker->stop();
  }
  std::printf("eds_connect_ms: %.1f\n", bench::best(connect));
  std::printf("eds_connect_anchor_ms: %.1f\n", bench::best(anchor));

  // 10,000 people into the published snapshot, against the bare read of the same book.
  const QString big = bus.makeBook(QStringLiteral("Bench 10k"));
  EBookClient* bigClient = bus.connectBook(big);
  QList<QByteArray> cards;
  for (int i = 0; i < 10000; ++i) cards << card(i, QStringLiteral("big"));
  bus.addCards(bigClient, cards);
  // The card the change below edits, by the uid the book gave it.
  const QString edited = EdsBus::offMain([bigClient] {
    GSList* uids = nullptr;
    EBookQuery* q = e_book_query_field_test(E_CONTACT_EMAIL, E_BOOK_QUERY_IS, "b5.big@work.example.com");
    gchar* sexp = e_book_query_to_string(q);
    e_book_query_unref(q);
    e_book_client_get_contacts_uids_sync(bigClient, sexp, &uids, nullptr, nullptr);
    g_free(sexp);
    const QString uid = uids ? QString::fromUtf8(static_cast<const char*>(uids->data)) : QString();
    g_slist_free_full(uids, g_free);
    return uid;
  });
  std::vector<double> bare, ours, workerRead, bookRead, reread, changed;
  for (int round = 0; round < kRounds; ++round) {
    bare.push_back(EdsBus::offMain([bigClient] {
      const auto start = std::chrono::steady_clock::now();
      GSList* contacts = nullptr;
      EBookQuery* q = e_book_query_any_field_contains("");
      gchar* sexp = e_book_query_to_string(q);
      e_book_query_unref(q);
      e_book_client_get_contacts_sync(bigClient, sexp, &contacts, nullptr, nullptr);
      g_free(sexp);
      const double t = ms(start);
      g_slist_free_full(contacts, g_object_unref);
      return t;
    }));
    QTemporaryDir dir;
    // Changes told at once: the time from a change to the snapshot is the reading's, not a wait's.
    EdsWorker::Options told;
    told.changeDebounceMs = 0;
    const auto worker = EdsWorker::start(told);
    const auto book = std::make_shared<EdsBook>(worker);
    // Watched for changes, as the program's is: each book's view runs from its first read.
    book->watch([] {});
    AddressStore::Options o;
    o.folder = dir.path();
    o.sources = [book] { return QList<std::shared_ptr<ContactsSource>>{book}; };
    const auto store = AddressStore::open(std::move(o));
    store->flush();
    // The worker connected first, as a running program's is.
    std::atomic<bool> warm{false};
    worker->readContacts([&](Error, QList<EdsBookCards>) { warm = true; });
    MainQueue::shared()->pumpUntil([&] { return warm.load(); }, std::chrono::seconds(60));
    // Where the time goes: the worker's cards, then the people and groups made of them.
    {
      std::atomic<bool> read{false};
      const auto at = std::chrono::steady_clock::now();
      worker->readContacts([&](Error, QList<EdsBookCards>) { read = true; });
      MainQueue::shared()->pumpUntil([&] { return read.load(); }, std::chrono::seconds(60));
      workerRead.push_back(ms(at));
      // A book of its own, so that the store's first read below makes its records itself.
      EdsBook probe(worker);
      const auto batchAt = std::chrono::steady_clock::now();
      (void)probe.read();
      bookRead.push_back(ms(batchAt));
    }
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    store->SynchAddressesGroups([&](AddressStore::ImportCounts) { done = true; });
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(120));
    ours.push_back(ms(start));
    // Read again with nothing changed, as after a change told in another book.
    done = false;
    const auto again = std::chrono::steady_clock::now();
    store->SynchAddressesGroups([&](AddressStore::ImportCounts) { done = true; });
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(120));
    reread.push_back(ms(again));
    // One card of the watched book edited: from the edit to the snapshot holding its new address,
    // the imports made as the program makes them, when the worker tells of the change.
    {
      const QString mail = QStringLiteral("b5.edited%1@work.example.com").arg(round);
      const QByteArray text = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:Person5;Bench\r\nFN:Bench Person5\r\nEMAIL:%2\r\nEND:VCARD\r\n")
                                  .arg(edited, mail)
                                  .toUtf8();
      std::atomic<bool> heard{false};
      book->watch([&heard] { heard = true; });
      const auto at = std::chrono::steady_clock::now();
      bus.modifyCards(bigClient, {text});
      bool seen = false;
      while (!seen && ms(at) < 60000) {
        MainQueue::shared()->pumpUntil([&] { return heard.load(); }, std::chrono::seconds(10));
        heard = false;
        done = false;
        store->SynchAddressesGroups([&](AddressStore::ImportCounts) { done = true; });
        MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(120));
        seen = bool(store->snapshot()->at(mail));
      }
      changed.push_back(ms(at));
    }
    worker->stop();
  }
  g_object_unref(bigClient);
  std::printf("eds_read_10k_ratio: %.3f\n", bench::best(ours) / bench::best(bare));
  std::printf("eds_read_10k_ms: %.1f\n", bench::best(ours));
  std::printf("eds_read_10k_anchor_ms: %.1f\n", bench::best(bare));
  std::printf("eds_read_10k_worker_ms: %.1f\n", bench::best(workerRead));
  std::printf("eds_read_10k_batch_ms: %.1f\n", bench::best(bookRead));
  std::printf("eds_reread_10k_ms: %.1f\n", bench::best(reread));
  std::printf("eds_reread_10k_ratio: %.3f\n", bench::best(reread) / bench::best(bare));
  std::printf("eds_change_10k_ms: %.1f\n", bench::best(changed));
  std::printf("eds_change_10k_ratio: %.3f\n", bench::best(changed) / bench::best(bare));

  // "Add to Contacts" of a new address, against the bare add of a contact to the same book.
  std::vector<double> addBare, addOurs;
  const auto worker = EdsWorker::start();
  {
    std::atomic<bool> warm{false};
    worker->readContacts([&](Error, QList<EdsBookCards>) { warm = true; });
    MainQueue::shared()->pumpUntil([&] { return warm.load(); }, std::chrono::seconds(60));
  }
  ESourceRegistry* registry = bus.registry();
  EBookClient* defaultBook = EdsBus::offMain([registry] {
    ESource* s = e_source_registry_ref_default_address_book(registry);
    EClient* c = e_book_client_connect_sync(s, 5, nullptr, nullptr);
    g_object_unref(s);
    return c ? E_BOOK_CLIENT(c) : nullptr;
  });
  for (int round = 0; round < kRounds; ++round) {
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    addBare.push_back(EdsBus::offMain([defaultBook, tag] {
      EContact* c = e_contact_new_from_vcard(card(1, QStringLiteral("bare") + tag).constData());
      const auto start = std::chrono::steady_clock::now();
      e_book_client_add_contact_sync(defaultBook, c, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr, nullptr);
      const double t = ms(start);
      g_object_unref(c);
      return t;
    }));
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    double took = 0;
    worker->addContact(QStringLiteral("Bench"), QStringLiteral("Added"), QStringLiteral("added.%1@example.com").arg(tag), [&](Error, bool) {
      took = ms(start);
      done = true;
    });
    MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(30));
    addOurs.push_back(took);
  }
  if (defaultBook) g_object_unref(defaultBook);
  worker->stop();
  std::printf("eds_add_contact_ms: %.2f\n", bench::best(addOurs));
  std::printf("eds_add_contact_anchor_ms: %.2f\n", bench::best(addBare));
  bus.stop();
  return 0;
}

#endif
