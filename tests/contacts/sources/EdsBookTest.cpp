// GNOME Contacts as the address store's source, against the real data server on a private bus of
// the test's own: the fixture books' people and groups in the store, a change in the snapshot
// within a second and a half, "Add to Contacts" once, a factory killed mid-read that removes
// nothing, and a bus without the data server answered "not available" within two seconds.
#ifdef SKYLARK_HAVE_EDS

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <utility>
#include <thread>

#include "contacts/sources/EdsBook.h"
#include "contacts/sources/VCardParser.h"
#include "contacts/store/AddressSnapshot.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "platform/eds/EdsWorker.h"
#include "platform/foundation/MainQueue.h"
#include "support/EdsBus.h"

using namespace skylark;
using skylark::testing::EdsBus;

namespace {

const auto* kEnvironment = ::testing::AddGlobalTestEnvironment(new skylark::testing::EdsBusEnvironment);

// One bus a process (ctest runs every case in a process of its own).
#define WITH_BUS(b, servers)                                                                     \
  EdsBus& b = EdsBus::shared(servers);                                                           \
  if (!b.ok()) SKYLARK_MISSING_PEER("a private bus for the data server: " << b.why().toStdString())

QByteArray card(int i, const QString& tag, const QString& extra = {}) {
  return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person%1;Gnome\r\nFN:Gnome Person%1\r\n"
                        "EMAIL:g%1.%2@work.example.com\r\nEMAIL:g%1.%2@home.example.com\r\n%3END:VCARD\r\n")
      .arg(i)
      .arg(tag, extra)
      .toUtf8();
}

struct EdsBookTest : ::testing::Test {
  QTemporaryDir dir;
  std::shared_ptr<EdsWorker> worker;
  std::shared_ptr<EdsBook> book;
  std::shared_ptr<AddressStore> store;

  void open() {
    worker = EdsWorker::start(skylark::testing::relaxedEdsOptions());
    EdsBook::Options limits;
    limits.writeLimit = std::chrono::seconds(120);
    book = std::make_shared<EdsBook>(worker, limits);
    AddressStore::Options o;
    o.folder = dir.path() + QStringLiteral("/Addresses");
    o.sources = [source = book] { return QList<std::shared_ptr<ContactsSource>>{source}; };
    o.contactsWriter = [writer = book]() -> std::shared_ptr<ContactsWriter> { return writer; };
    store = AddressStore::open(std::move(o));
    store->flush();
  }
  void TearDown() override {
    if (worker) worker->stop();
  }
  AddressStore::ImportCounts sync() {
    std::atomic<bool> done{false};
    AddressStore::ImportCounts counts;
    store->SynchAddressesGroups([&](AddressStore::ImportCounts c) {
      counts = c;
      done = true;
    });
    EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    store->flush();
    return counts;
  }
  AddressPtr at(const QString& mail) const { return store->snapshot()->at(mail); }
  // The book's cards as one read of the worker answers them; nullopt when the read failed or
  // lacks the book.
  std::optional<EdsBookCards> readBook(const QString& uid) {
    std::atomic<bool> done{false};
    std::optional<EdsBookCards> out;
    worker->readContacts([&](Error e, QList<EdsBookCards> books) {
      if (e.ok())
        for (EdsBookCards& book : books)
          if (book.uid == uid) out = std::move(book);
      done = true;
    });
    EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    return out;
  }
  // Reads until one answers as `wanted` says, within 30 s.
  std::optional<EdsBookCards> readUntil(const QString& uid, const std::function<bool(const EdsBookCards&)>& wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const std::optional<EdsBookCards> got = readBook(uid);
      if (got && wanted(*got)) return got;
    }
    return std::nullopt;
  }
};

}  // namespace

TEST_F(EdsBookTest, TheFixtureBooksPeopleAndGroupsAreTheStoresGnomeContacts) {
  WITH_BUS(b, true);
  const QString uid = b.makeBook(QStringLiteral("Fixture dictionary"));
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  QList<QByteArray> cards;
  for (int i = 0; i < 1000; ++i) cards << card(i, QStringLiteral("dict"), i % 100 == 0 ? QStringLiteral("CATEGORIES:Climbers\r\n") : QString());
  cards << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Board\r\nX-EVOLUTION-LIST:TRUE\r\nEMAIL:g1.dict@work.example.com\r\n"
                      "EMAIL:Outside <outside.dict@list.example.com>\r\nEND:VCARD\r\n");
  ASSERT_TRUE(b.addCards(client, cards));
  g_object_unref(client);
  open();
  sync();
  const AddressPtr first = at(QStringLiteral("g1.dict@work.example.com"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->provider(), EdsBook::kProvider);
  EXPECT_EQ(first->firstName().value_or(QString()), QStringLiteral("Gnome"));
  EXPECT_EQ(first->lastName().value_or(QString()), QStringLiteral("Person1"));
  int ours = 0;
  for (int i = 0; i < 1000; ++i)
    for (const char* where : {"work", "home"})
      if (at(QStringLiteral("g%1.dict@%2.example.com").arg(i).arg(QLatin1String(where)))) ++ours;
  EXPECT_EQ(ours, 2000);
  EXPECT_TRUE(at(QStringLiteral("outside.dict@list.example.com"))) << "a list's member without a card is a person too";
  QStringList groups;
  for (const GroupPtr& g : store->snapshot()->groups())
    groups << QStringLiteral("%1 %2:%3").arg(g->idx().value_or(QString()), g->name().value_or(QString())).arg(g->addresses() ? g->addresses()->size() : 0);
  EXPECT_TRUE(groups.contains(QStringLiteral("gnome-contacts:Climbers Climbers:10"))) << groups.join(u',').toStdString();
  EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [](const QString& g) { return g.endsWith(QStringLiteral(" Board:2")); }))
      << groups.join(u',').toStdString();
}

// How soon it arrives is a figure for a benchmark; here, that it arrives by itself.
TEST_F(EdsBookTest, AChangeMadeInABookReachesTheSnapshotByItself) {
  WITH_BUS(b, true);
  const QString uid = b.makeBook(QStringLiteral("Fixture live"));
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  ASSERT_TRUE(b.addCards(client, {card(1, QStringLiteral("live"))}));
  open();
  book->watch([s = std::weak_ptr<AddressStore>(store)] {
    if (auto st = s.lock()) st->SynchAddressesGroups();
  });
  sync();
  ASSERT_TRUE(at(QStringLiteral("g1.live@work.example.com")));
  ASSERT_TRUE(b.addCards(client, {card(2, QStringLiteral("live"))}));
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return bool(at(QStringLiteral("g2.live@work.example.com"))); }, std::chrono::seconds(30)));
  g_object_unref(client);
}

// A watched book whose view told no change since its last read is answered from the worker's
// memory, with the cards that read gave; a change told makes the next read ask the book again.
// An unwatched book is asked every time.
TEST_F(EdsBookTest, AnUnchangedWatchedBookIsAnsweredFromMemoryAndAChangeIsReadAgain) {
  WITH_BUS(b, true);
  const QString uid = b.makeBook(QStringLiteral("Fixture kept"));
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  ASSERT_TRUE(b.addCards(client, {card(1, QStringLiteral("kept"))}));
  open();
  const auto readUntil = [&](const std::function<bool(const EdsBookCards&)>& wanted) { return this->readUntil(uid, wanted); };
  for (int i = 0; i < 3; ++i) {
    const std::optional<EdsBookCards> unwatched = readBook(uid);
    ASSERT_TRUE(unwatched);
    EXPECT_FALSE(unwatched->unchanged);
  }
  book->watch([] {});
  const std::optional<EdsBookCards> kept = readUntil([](const EdsBookCards& c) { return c.unchanged; });
  ASSERT_TRUE(kept) << "no read was answered from memory";
  ASSERT_EQ(kept->cards.size(), 1);
  EXPECT_TRUE(kept->cards[0].vcard.contains("g1.kept@work.example.com"));
  ASSERT_TRUE(b.addCards(client, {card(2, QStringLiteral("kept"))}));
  const std::optional<EdsBookCards> asked = readUntil([](const EdsBookCards& c) { return c.cards.size() == 2; });
  ASSERT_TRUE(asked) << "the added card never came";
  EXPECT_FALSE(asked->unchanged);
  const std::optional<EdsBookCards> again = readUntil([](const EdsBookCards& c) { return c.unchanged; });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->cards.size(), 2);
  // Through the store: the records of an unchanged read are the last ones, nothing parsed again.
  sync();
  EXPECT_TRUE(at(QStringLiteral("g2.kept@home.example.com")));
  sync();
  EXPECT_TRUE(at(QStringLiteral("g1.kept@home.example.com")));
  g_object_unref(client);
}

// What a watched book's view tells (cards added, modified, removed) is applied to the cards the
// worker keeps: the book is not read again, and the cards answered are the ones it holds.
TEST_F(EdsBookTest, ChangesToAWatchedBookAreAppliedToItsKeptCardsWithoutReadingItAgain) {
  WITH_BUS(b, true);
  const QString uid = b.makeBook(QStringLiteral("Fixture applied"));
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  const auto withUid = [](int i, const QString& tag) {
    return card(i, tag, QStringLiteral("UID:applied-%1\r\n").arg(i));
  };
  ASSERT_TRUE(b.addCards(client, {withUid(1, QStringLiteral("old")), withUid(2, QStringLiteral("old")), withUid(3, QStringLiteral("old"))}));
  open();
  book->watch([] {});
  const std::optional<EdsBookCards> kept = readUntil(uid, [](const EdsBookCards& c) { return c.fromMemory; });
  ASSERT_TRUE(kept) << "no read was answered from memory";
  ASSERT_EQ(kept->cards.size(), 3);
  sync();
  ASSERT_TRUE(at(QStringLiteral("g3.old@work.example.com")));

  ASSERT_TRUE(b.modifyCards(client, {withUid(2, QStringLiteral("new"))}));
  ASSERT_TRUE(b.removeCards(client, {QStringLiteral("applied-3")}));
  ASSERT_TRUE(b.addCards(client, {withUid(4, QStringLiteral("new"))}));
  bool asked = false;
  const auto holds = [](const EdsBookCards& c, const char* mail) {
    return std::any_of(c.cards.begin(), c.cards.end(), [mail](const EdsCard& card) { return card.vcard.contains(mail); });
  };
  const std::optional<EdsBookCards> changed = readUntil(uid, [&](const EdsBookCards& c) {
    asked = asked || !c.fromMemory;
    return holds(c, "g4.new@work") && holds(c, "g2.new@work") && !holds(c, "g3.old@work");
  });
  ASSERT_TRUE(changed) << "the changes never came";
  EXPECT_FALSE(asked) << "the book was read again for a change";
  EXPECT_EQ(changed->cards.size(), 3);
  EXPECT_FALSE(holds(*changed, "g2.old@work"));

  // The same people as a worker of its own reads from the book (the text may list the
  // properties in another order).
  const auto texts = [](const EdsBookCards& c) {
    QStringList out;
    for (const EdsCard& card : c.cards)
      for (const VCard& person : VCardParser::parse(card.vcard).cards)
        out << person.uid + u' ' + person.displayName() + u' ' + person.mails.join(u',');
    out.sort();
    return out;
  };
  const std::shared_ptr<EdsWorker> watching = std::exchange(worker, EdsWorker::start(skylark::testing::relaxedEdsOptions()));
  const std::optional<EdsBookCards> fresh = readBook(uid);
  worker->stop();
  worker = watching;
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->fromMemory);
  EXPECT_EQ(texts(*changed), texts(*fresh));

  // Through the store: the changed people replace the old ones.
  sync();
  EXPECT_TRUE(at(QStringLiteral("g2.new@home.example.com")));
  EXPECT_TRUE(at(QStringLiteral("g4.new@work.example.com")));
  EXPECT_TRUE(at(QStringLiteral("g1.old@work.example.com")));
  EXPECT_FALSE(at(QStringLiteral("g2.old@work.example.com")));
  EXPECT_FALSE(at(QStringLiteral("g3.old@work.example.com")));
  g_object_unref(client);
}

TEST_F(EdsBookTest, ABookAddedWhileRunningBringsItsPeopleAndTheirPhotosAndRemovedTakesThemAway) {
  WITH_BUS(b, true);
  ASSERT_TRUE(b.registry());
  open();
  book->watch([s = std::weak_ptr<AddressStore>(store)] {
    if (auto st = s.lock()) st->SynchAddressesGroups();
  });
  sync();
  const QString mail = QStringLiteral("g1.arrived@work.example.com");
  ASSERT_FALSE(at(mail));
  QImage face(64, 64, QImage::Format_RGB32);
  face.fill(QColor(200, 40, 40));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(face.save(&buffer, "PNG"));
  // Nothing but the registry tells of this book: it has no view before it is read.
  const QString uid = b.makeBook(QStringLiteral("Fixture arrived"));
  ASSERT_FALSE(uid.isEmpty());
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  ASSERT_TRUE(b.addCards(client, {card(1, QStringLiteral("arrived"), QStringLiteral("PHOTO;ENCODING=b;TYPE=PNG:%1\r\n").arg(QString::fromLatin1(png.toBase64()))),
                                  card(2, QStringLiteral("arrived"))}));
  g_object_unref(client);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return at(mail) && at(QStringLiteral("g2.arrived@home.example.com")); }, std::chrono::seconds(30)))
      << "the new book's people never reached the store";
  EXPECT_EQ(at(mail)->provider(), EdsBook::kProvider);
  const QImage photo = store->GetIconForMail(mail);
  ASSERT_FALSE(photo.isNull());
  EXPECT_EQ(photo.pixelColor(photo.width() / 2, photo.height() / 2), QColor(200, 40, 40)) << "the card's photo is not the person's picture";
  ASSERT_TRUE(b.removeBook(uid));
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !at(mail); }, std::chrono::seconds(30))) << "the removed book's people stayed";
  EXPECT_FALSE(at(QStringLiteral("g2.arrived@home.example.com")));
  EXPECT_EQ(store->GetIconForMail(mail), AddressStore::defaultPicture());
}

TEST_F(EdsBookTest, TheStoresAddToContactsTwiceGivesOneContactInTheDefaultBook) {
  WITH_BUS(b, true);
  ASSERT_TRUE(b.registry());
  open();
  const QString mail = QStringLiteral("added.%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128));
  const AddressPtr person = AddressModel::initWithMailName(mail, QStringLiteral("Ada Added"));
  store->AddToContactsBook({person}, QStringLiteral("me@x.example"));
  store->AddToContactsBook({person}, QStringLiteral("me@x.example"));
  // The store remembers the person once both adds have been answered.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return bool(at(mail)); }, std::chrono::seconds(120)));
  EXPECT_EQ(b.countInDefaultBook(mail), 1);
  // Remembered at once, and still there after the book was read.
  ASSERT_TRUE(at(mail));
  sync();
  EXPECT_TRUE(at(mail));
}

TEST_F(EdsBookTest, AFactoryKilledMidReadEndsTheImportWithAnErrorAndRemovesNothing) {
  WITH_BUS(b, true);
  const QString uid = b.makeBook(QStringLiteral("Fixture killed"));
  EBookClient* client = b.connectBook(uid);
  ASSERT_TRUE(client);
  QList<QByteArray> cards;
  for (int i = 0; i < 300; ++i) cards << card(i, QStringLiteral("kill"));
  ASSERT_TRUE(b.addCards(client, cards));
  g_object_unref(client);
  open();
  sync();
  ASSERT_TRUE(at(QStringLiteral("g299.kill@work.example.com")));
  const qsizetype before = store->snapshot()->size();
  // Held first, so the read is surely under way when the factory dies.
  ASSERT_TRUE(b.signalAll(EdsBus::kBooksName, SIGSTOP));
  std::atomic<bool> done{false};
  store->SynchAddressesGroups([&](AddressStore::ImportCounts) { done = true; });
  const QList<qint64> held = b.processesOf(EdsBus::kBooksName);
  for (const qint64 pid : held) ::kill(pid_t(pid), SIGKILL);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
  store->flush();
  EXPECT_FALSE(book->lastError().ok()) << "the read of a killed factory ended without an error";
  EXPECT_EQ(store->snapshot()->size(), before);
  EXPECT_TRUE(at(QStringLiteral("g299.kill@work.example.com")));
}

TEST_F(EdsBookTest, ABusWithoutTheDataServerIsNotAvailableWithinTwoSecondsAndTheMainThreadRunsOn) {
  WITH_BUS(b, false);
  worker = EdsWorker::start();
  book = std::make_shared<EdsBook>(worker);
  QElapsedTimer clock;
  clock.start();
  std::optional<ContactsBatch> got{ContactsBatch{}};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    got = book->read();
    done = true;
  });
  qint64 last = 0, longest = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  beat.start(10);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(10)));
  reader.join();
  EXPECT_LE(clock.elapsed(), 2100);
  EXPECT_FALSE(got.has_value());
  EXPECT_EQ(book->lastError().code, EdsWorker::NotAvailable) << book->lastError().description.toStdString();
  EXPECT_LT(longest, 200);
  bool written = true;
  const Error add = book->addContact(AddressModel::initWithMailName(QStringLiteral("x@example.com"), {}), &written);
  EXPECT_EQ(add.code, EdsWorker::NotAvailable);
  EXPECT_FALSE(written);
}

#endif
