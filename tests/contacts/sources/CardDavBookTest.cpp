// CardDAV address books against a real server on loopback (Debian's Radicale over TLS from the test
// CA, each test with a user of its own): the books found from the bare server address, a first
// sync of 1,000 cards, a second after changes and deletions on the server that takes only those,
// a card over the size bound skipped, a sync killed mid-way that the next one completes with no
// card lost or doubled, a sign-in with a wrong password that changes nothing stored, and two
// servers listed side by side, each keeping its own books, new cards going to the book chosen.
#include "contacts/sources/CardDavBook.h"
#include "contacts/sources/CardDavLink.h"
#include "contacts/sources/CardDavLinks.h"
#include "contacts/sources/VCardFolder.h"
#include "contacts/sources/VCardParser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "model/AddressModel.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpEngine.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using testing::TestServers;
using testing::waitFor;

QUrl serverUrl(const QString& path = QStringLiteral("/")) {
  return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(TestServers::get().carddav).arg(path));
}

QByteArray cardOf(int n, const QString& given = {}) {
  const QString first = given.isEmpty() ? QStringLiteral("Given%1").arg(n) : given;
  return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p%1\r\nFN:%2 Family\r\nN:Family;%2;;;\r\nEMAIL:person%1@book.example\r\nEND:VCARD\r\n")
      .arg(n)
      .arg(first)
      .toUtf8();
}

// The server as its owner changes it, over the same TLS and credentials a client uses.
struct Server {
  QString user;
  std::shared_ptr<http::HttpEngine> engine = http::HttpEngine::create();

  int ask(const QByteArray& method, const QString& path, const QByteArray& body = {}, QByteArray* answer = nullptr) {
    http::HttpRequestSpec spec;
    spec.url = serverUrl(path);
    spec.method = method;
    spec.body = body;
    if (!body.isEmpty()) spec.headers.append({QByteArray("Content-Type"), QByteArray("text/vcard; charset=utf-8")});
    spec.user = user;
    spec.password = TestServers::passwordFor(user);
    spec.authMethods = http::kAuthBasic;
    spec.caFile = TestServers::get().caFile;
    spec.deadline = std::chrono::seconds(120);
    const http::HttpResult r = engine->start(std::move(spec))->wait(std::chrono::seconds(130));
    EXPECT_TRUE(r.error.ok()) << r.error.description.toStdString();
    if (answer) *answer = r.body;
    return r.status;
  }
  // A card or a whole book as the server holds it ("" when it has none there).
  QByteArray get(const QString& path) {
    QByteArray body;
    return ask("GET", path, {}, &body) == 200 ? body : QByteArray();
  }
  // A whole book in one request: Radicale makes the collection with every card in it.
  void book(const QString& name, int cards, int first = 1) {
    QByteArray all;
    for (int n = first; n < first + cards; ++n) all += cardOf(n);
    ASSERT_EQ(ask("PUT", QStringLiteral("/%1/%2/").arg(user, name), all), 201);
  }
};

CardDavAccount accountOf(const QString& user) {
  return {serverUrl(), user, TestServers::passwordFor(user), TestServers::get().caFile};
}

// The people the contacts folder shows, by address.
QHash<QString, QString> peopleIn(const QString& contacts) {
  VCardFolder folder([contacts] { return contacts; });
  QHash<QString, QString> people;
  if (const auto batch = folder.read())
    for (const AddressPtr& a : batch->addresses) people.insert(a->mail().value_or(QString()), a->firstName().value_or(QString()));
  return people;
}

int cardFiles(const QString& folder) { return int(QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files).size()); }

TEST(CardDavBook, FindsTheBooksFromTheBareAddressSyncsAThousandCardsAndThenOnlyWhatChanged) {
  SKYLARK_REQUIRE_SERVERS();
  Server server{TestServers::userAt(181)};
  server.book(QStringLiteral("friends"), 1000);
  const CardDavClient client(http::HttpEngine::create(), accountOf(server.user));
  QList<CardDavBookRef> books;
  ASSERT_TRUE(client.discover(&books).ok());
  ASSERT_EQ(books.size(), 1);
  EXPECT_EQ(books[0].url, serverUrl(QStringLiteral("/%1/friends/").arg(server.user)));

  QTemporaryDir contacts;
  const QString folder = QDir(contacts.path()).filePath(CardDavLink::folderNameOf(books[0].url));
  CardDavBook book(client, books[0].url, folder);
  CardDavBook::Counts counts;
  ASSERT_TRUE(book.sync(&counts).ok());
  EXPECT_EQ(counts.written, 1000);
  EXPECT_TRUE(counts.listed);
  EXPECT_EQ(cardFiles(folder), 1000);
  QHash<QString, QString> people = peopleIn(contacts.path());
  EXPECT_EQ(people.size(), 1000);
  EXPECT_EQ(people.value(QStringLiteral("person500@book.example")), QStringLiteral("Given500"));

  // Nothing changed: nothing fetched.
  ASSERT_TRUE(book.sync(&counts).ok());
  EXPECT_EQ(counts.written + counts.removed, 0);

  for (int n = 1; n <= 10; ++n) ASSERT_EQ(server.ask("PUT", QStringLiteral("/%1/friends/p%2.vcf").arg(server.user).arg(n * 7), cardOf(n * 7, QStringLiteral("Changed%1").arg(n))), 201);
  for (int n = 1; n <= 5; ++n) ASSERT_EQ(server.ask("DELETE", QStringLiteral("/%1/friends/p%2.vcf").arg(server.user).arg(900 + n)), 200);
  ASSERT_TRUE(book.sync(&counts).ok());
  EXPECT_EQ(counts.written, 10);
  EXPECT_EQ(counts.removed, 5);
  EXPECT_FALSE(counts.listed) << "the stored sync token was not used";
  people = peopleIn(contacts.path());
  EXPECT_EQ(people.size(), 995);
  EXPECT_EQ(people.value(QStringLiteral("person14@book.example")), QStringLiteral("Changed2"));
  EXPECT_FALSE(people.contains(QStringLiteral("person903@book.example")));
}

TEST(CardDavBook, ACardOverTheSizeBoundIsSkippedAndTheOthersKept) {
  SKYLARK_REQUIRE_SERVERS();
  Server server{TestServers::userAt(182)};
  server.book(QStringLiteral("photos"), 3);
  // A 4 MB photo, as a phone's camera writes into a card.
  QByteArray photo = cardOf(4);
  photo.replace("END:VCARD", "PHOTO;ENCODING=b;TYPE=JPEG:" + QByteArray(4 << 20, 'A') + "\r\nEND:VCARD");
  ASSERT_EQ(server.ask("PUT", QStringLiteral("/%1/photos/p4.vcf").arg(server.user), photo), 201);
  const CardDavClient client(http::HttpEngine::create(), accountOf(server.user));
  QTemporaryDir contacts;
  const QUrl url = serverUrl(QStringLiteral("/%1/photos/").arg(server.user));
  CardDavBook book(client, url, QDir(contacts.path()).filePath(CardDavLink::folderNameOf(url)));
  CardDavBook::Counts counts;
  ASSERT_TRUE(book.sync(&counts).ok());
  EXPECT_EQ(counts.written, 3);
  EXPECT_EQ(counts.skipped, 1);
  const QHash<QString, QString> people = peopleIn(contacts.path());
  EXPECT_EQ(people.size(), 3);
  EXPECT_FALSE(people.contains(QStringLiteral("person4@book.example")));
  // Not asked again while it does not change.
  ASSERT_TRUE(book.sync(&counts).ok());
  EXPECT_EQ(counts.written + counts.skipped, 0);
}

// "Add to Contacts" into a book: made on the server and kept in the folder (and not fetched again
// by the next sync); at an address where the server has a card already (412) the server's card is
// read again and kept, never overwritten, and the add is an error unless that card is the person's.
TEST(CardDavBook, ANewCardIsMadeOnTheServerAndOneAlreadyThereIsReadAgainNotOverwritten) {
  SKYLARK_REQUIRE_SERVERS();
  Server server{TestServers::userAt(185)};
  server.book(QStringLiteral("adds"), 2);
  const CardDavClient client(http::HttpEngine::create(), accountOf(server.user));
  QTemporaryDir contacts;
  const QUrl url = serverUrl(QStringLiteral("/%1/adds/").arg(server.user));
  const QString folder = QDir(contacts.path()).filePath(CardDavLink::folderNameOf(url));
  CardDavBook book(client, url, folder);
  CardDavBook::Counts counts;
  ASSERT_TRUE(book.sync(&counts).ok());

  bool written = false;
  Error e = book.add(QStringLiteral("new-1"), VCardParser::write(QStringLiteral("new-1"), QStringLiteral("Nora"), QStringLiteral("Neu"), QStringLiteral("nora@book.example")),
                     QStringLiteral("nora@book.example"), &written);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_TRUE(written);
  EXPECT_TRUE(server.get(QStringLiteral("/%1/adds/new-1.vcf").arg(server.user)).contains("nora@book.example")) << "the card is not on the server";
  EXPECT_EQ(peopleIn(contacts.path()).value(QStringLiteral("nora@book.example")), QStringLiteral("Nora"));
  ASSERT_TRUE(book.sync(&counts).ok());
  EXPECT_EQ(counts.written + counts.removed, 0) << "the card just made was fetched again";
  EXPECT_EQ(cardFiles(folder), 3);

  struct Case {
    const char* what;
    QString mail;
    bool error;
  };
  const Case cases[] = {
      {"another person's card at the address", QStringLiteral("olga@book.example"), true},
      {"the person's own card at the address", QStringLiteral("person78@book.example"), false},
  };
  int n = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString uid = QStringLiteral("taken-%1").arg(n);
    const QString path = QStringLiteral("/%1/adds/%2.vcf").arg(server.user, uid);
    const QByteArray theirs = cardOf(n);
    ASSERT_EQ(server.ask("PUT", path, theirs), 201);
    e = book.add(uid, VCardParser::write(uid, QStringLiteral("Olga"), QStringLiteral("Ost"), c.mail), c.mail, &written);
    EXPECT_EQ(!e.ok(), c.error) << e.description.toStdString();
    if (c.error) {
      EXPECT_EQ(e.code, CardDavClient::Conflict);
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(server.get(path).contains(QStringLiteral("person%1@book.example").arg(n).toUtf8())) << "the server's card was overwritten";
    const QHash<QString, QString> people = peopleIn(contacts.path());
    EXPECT_TRUE(people.contains(QStringLiteral("person%1@book.example").arg(n))) << "the server's card was not read again";
    EXPECT_FALSE(people.contains(QStringLiteral("olga@book.example")));
    ++n;
  }
  ASSERT_TRUE(book.sync(&counts).ok());
  EXPECT_EQ(counts.written + counts.removed, 0) << "the cards read again were fetched once more";
}

// The child's part of the test below: a sync into the folder it is given, in a process of its own.
TEST(CardDavBook, SyncInAChildProcess) {
  const QString folder = qEnvironmentVariable("SKYLARK_CARDDAV_CHILD_FOLDER");
  if (folder.isEmpty()) return;  // run only as the child of the test below
  const QString user = qEnvironmentVariable("SKYLARK_CARDDAV_CHILD_USER");
  const QUrl url = serverUrl(QStringLiteral("/%1/many/").arg(user));
  const CardDavClient client(http::HttpEngine::create(), accountOf(user));
  CardDavBook book(client, url, folder);
  EXPECT_TRUE(book.sync().ok());
}

TEST(CardDavBook, ASyncKilledMidWayIsCompletedByTheNextWithNoCardLostOrDoubled) {
  SKYLARK_REQUIRE_SERVERS();
  Server server{TestServers::userAt(183)};
  server.book(QStringLiteral("many"), 1000);
  QTemporaryDir contacts;
  const QUrl url = serverUrl(QStringLiteral("/%1/many/").arg(server.user));
  const QString folder = QDir(contacts.path()).filePath(CardDavLink::folderNameOf(url));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SKYLARK_CARDDAV_CHILD_FOLDER"), folder);
  env.insert(QStringLiteral("SKYLARK_CARDDAV_CHILD_USER"), server.user);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CardDavBook.SyncInAChildProcess")});
  ASSERT_TRUE(child.waitForStarted());
  // Killed once the first cards are on disk, before the sync could end.
  ASSERT_TRUE(waitFor([&] { return cardFiles(folder) >= 1; }, std::chrono::seconds(60)));
  child.kill();  // SIGKILL
  ASSERT_TRUE(child.waitForFinished());
  const int before = cardFiles(folder);
  EXPECT_LT(before, 1000) << "the sync ended before it was killed";
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath(CardDavBook::kStateFile))) << "the state was written before the cards were all in";

  const CardDavClient client(http::HttpEngine::create(), accountOf(server.user));
  CardDavBook book(client, url, folder);
  CardDavBook::Counts counts;
  ASSERT_TRUE(book.sync(&counts).ok());
  EXPECT_EQ(cardFiles(folder), 1000);
  // No half card from the kill (atomic writes) and no card twice.
  QStringList others = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  others.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".vcf")) || name == CardDavBook::kStateFile; });
  EXPECT_TRUE(others.isEmpty()) << others.join(u',').toStdString();
  EXPECT_EQ(peopleIn(contacts.path()).size(), 1000);
}

struct Linking {
  QTemporaryDir secrets, files, contacts;
  std::shared_ptr<SecretStore> store = std::make_shared<SecretStoreFile>(secrets.path());
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(files.filePath(QStringLiteral("defaults.ini")));
  std::atomic<int> imports = 0;
  std::shared_ptr<CardDavLink> link = make();

  std::shared_ptr<CardDavLink> make() {
    return CardDavLink::create({store, http::HttpEngine::create(), defaults, SerialQueue::create(QStringLiteral("answers")), {},
                                [this] { return contacts.path(); }, [this] { ++imports; }, [] { return TestServers::get().caFile; }});
  }
  // The error `start` answers with: it is handed the function to answer through.
  static Error awaited(const std::function<void(std::function<void(Error)>)>& start) {
    auto m = std::make_shared<std::mutex>();
    auto got = std::make_shared<std::optional<Error>>();
    start([m, got](Error e) {
      std::lock_guard lock(*m);
      *got = std::move(e);
    });
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(*m);
      return got->has_value();
    }, std::chrono::seconds(60)));
    std::lock_guard lock(*m);
    return got->value_or(Error(QStringLiteral("test"), 1, QStringLiteral("no answer")));
  }
  Error signIn(const QString& user, const QString& password, const QUrl& server = serverUrl()) {
    return awaited([&](std::function<void(Error)> done) { link->signIn({server, user, {}}, password, std::move(done)); });
  }
  void settle() {
    std::atomic<bool> done = false;
    link->afterQueued([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }, std::chrono::seconds(60)));
  }
};

TEST(CardDavLink, OnlyAPasswordTheServerTookIsKeptAndAWrongOneChangesNothing) {
  SKYLARK_REQUIRE_SERVERS();
  Server server{TestServers::userAt(184)};
  server.book(QStringLiteral("work"), 5);
  Linking l;
  // Refused before anything is asked: a plain http address, and a wrong password.
  EXPECT_EQ(l.signIn(server.user, TestServers::passwordFor(server.user), QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(TestServers::get().carddav))).code,
            CardDavClient::NotHttps);
  EXPECT_EQ(l.signIn(server.user, QStringLiteral("wrong")).code, CardDavClient::Refused);
  EXPECT_FALSE(l.link->linked());
  EXPECT_TRUE(l.defaults->stringValue(QStringLiteral("CardDAV/server")).isEmpty());

  ASSERT_TRUE(l.signIn(server.user, TestServers::passwordFor(server.user)).ok());
  l.settle();
  EXPECT_TRUE(l.link->linked());
  EXPECT_EQ(peopleIn(l.contacts.path()).size(), 5) << "the first sync did not follow the sign-in";
  EXPECT_GE(l.imports.load(), 1);
  const QString account = l.link->settings().secretAccount();
  EXPECT_EQ(l.store->get(QLatin1String(CardDavLink::kSecretService), account).secret, TestServers::passwordFor(server.user));

  // A wrong password later: the stored one and the settings stay, and syncs still work.
  const Error wrong = l.signIn(server.user, QStringLiteral("not-") + TestServers::passwordFor(server.user));
  EXPECT_EQ(wrong.code, CardDavClient::Refused);
  EXPECT_FALSE(wrong.description.contains(QStringLiteral("not-"))) << "the password is in the error text";
  EXPECT_EQ(l.store->get(QLatin1String(CardDavLink::kSecretService), account).secret, TestServers::passwordFor(server.user));
  const auto again = l.make();
  std::atomic<bool> loaded = false;
  again->load([&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded.load(); }));
  EXPECT_TRUE(again->linked());
  EXPECT_EQ(again->settings().user, server.user);
  ASSERT_EQ(server.ask("PUT", QStringLiteral("/%1/work/p9.vcf").arg(server.user), cardOf(9)), 201);
  std::atomic<bool> synced = false;
  Error result;
  again->syncNow([&](Error e) {
    result = e;
    synced = true;
  });
  ASSERT_TRUE(waitFor([&] { return synced.load(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(result.ok()) << result.description.toStdString();
  EXPECT_EQ(peopleIn(l.contacts.path()).size(), 6);

  // Signing out forgets the password and the books' cards.
  std::atomic<bool> out = false;
  l.link->signOut([&](Error) { out = true; });
  ASSERT_TRUE(waitFor([&] { return out.load(); }));
  EXPECT_FALSE(l.store->get(QLatin1String(CardDavLink::kSecretService), account).found());
  EXPECT_TRUE(peopleIn(l.contacts.path()).isEmpty());
}

// "Add to Contacts" through the linked server: the card is on the server and in its book's
// folder; the same address again writes nothing; with no server linked the add is refused.
TEST(CardDavLink, AddToContactsPutsTheCardOnTheServerOnceOnly) {
  SKYLARK_REQUIRE_SERVERS();
  Server server{TestServers::userAt(188)};
  server.book(QStringLiteral("people"), 3);
  Linking l;
  const auto add = [&](const QString& mail, bool* written) {
    return Linking::awaited([&](std::function<void(Error)> done) {
      l.link->addContact(QStringLiteral("Paula"), QStringLiteral("Pirol"), mail, [written, done = std::move(done)](Error e, bool w) {
        *written = w;
        done(std::move(e));
      });
    });
  };
  bool written = true;
  EXPECT_EQ(add(QStringLiteral("paula@book.example"), &written).code, CardDavClient::NotLinked);
  EXPECT_FALSE(written);

  ASSERT_TRUE(l.signIn(server.user, TestServers::passwordFor(server.user)).ok());
  l.settle();
  const int importsBefore = l.imports.load();
  Error e = add(QStringLiteral("paula@book.example"), &written);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_TRUE(written);
  EXPECT_TRUE(server.get(QStringLiteral("/%1/people/").arg(server.user)).contains("paula@book.example")) << "the card is not on the server";
  EXPECT_EQ(peopleIn(l.contacts.path()).value(QStringLiteral("paula@book.example")), QStringLiteral("Paula"));
  EXPECT_GT(l.imports.load(), importsBefore) << "the store was not told of the new card";

  // Already in the book (any case): nothing more on the server.
  e = add(QStringLiteral("PAULA@book.example"), &written);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_FALSE(written);
  EXPECT_EQ(server.get(QStringLiteral("/%1/people/").arg(server.user)).count("paula@book.example"), 1);
}


// Two servers listed (two users of the server, as two servers would be): each in its own place,
// with its password under its own item and its books in folders of its own; the same user twice
// is refused; "Add to Contacts" goes to the book chosen, on the second server; removing that
// server leaves the first one's cards.
TEST(CardDavLinks, TwoServersKeepTheirOwnBooksAndNewCardsGoToTheChosenBook) {
  SKYLARK_REQUIRE_SERVERS();
  Server first{TestServers::userAt(193)}, second{TestServers::userAt(194)};
  first.book(QStringLiteral("home"), 4);
  second.book(QStringLiteral("club"), 2, 101);
  second.book(QStringLiteral("team"), 3, 201);
  Linking l;
  std::atomic<int> told = 0;
  const auto links = CardDavLinks::create({l.store, http::HttpEngine::create(), l.defaults, SerialQueue::create(QStringLiteral("answers")), {},
                                           [&] { return l.contacts.path(); }, [&] { ++l.imports; }, [] { return TestServers::get().caFile; },
                                           [&] { ++told; }});
  const auto add = [&](const Server& s) {
    return Linking::awaited([&](std::function<void(Error)> done) {
      links->add({serverUrl(), s.user, {}, {}}, TestServers::passwordFor(s.user), std::move(done));
    });
  };
  const auto settled = [&] {
    for (const auto& link : links->links()) {
      std::atomic<bool> done = false;
      link->afterQueued([&] { done = true; });
      EXPECT_TRUE(waitFor([&] { return done.load(); }, std::chrono::seconds(60)));
    }
  };
  EXPECT_FALSE(links->anyLinked());
  ASSERT_TRUE(add(first).ok());
  Error e = add(second);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_EQ(add(first).code, CardDavClient::Refused) << "the same user was listed twice";
  settled();
  ASSERT_EQ(links->links().size(), 2);
  const auto one = links->link(1), two = links->link(2);
  ASSERT_TRUE(one && two && one->linked() && two->linked());
  EXPECT_EQ(l.defaults->stringValue(QStringLiteral("CardDAV2/user")), second.user);
  EXPECT_EQ(l.store->get(QStringLiteral("carddav_pswd_2"), two->settings().secretAccount()).secret, TestServers::passwordFor(second.user));
  EXPECT_FALSE(l.store->get(QStringLiteral("carddav_pswd_1"), two->settings().secretAccount()).found());
  EXPECT_EQ(peopleIn(l.contacts.path()).size(), 9);
  ASSERT_EQ(two->books().size(), 2);
  for (const auto& b : two->books()) {
    EXPECT_TRUE(b.error.isEmpty()) << b.error.toStdString();
    EXPECT_EQ(b.cards, b.url.path().contains(QStringLiteral("club")) ? 2 : 3) << b.url.toString().toStdString();
  }
  EXPECT_GT(told.load(), 0) << "the books' states were never told";
  const QStringList folders = QDir(l.contacts.path()).entryList({QStringLiteral("carddav-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  EXPECT_EQ(folders.size(), 3) << folders.join(u',').toStdString();
  EXPECT_EQ(folders.filter(QStringLiteral("carddav-2-")).size(), 2) << folders.join(u',').toStdString();

  // A sync of both keeps every server's folders: neither takes the other's for a book gone.
  e = Linking::awaited([&](std::function<void(Error)> done) { links->syncNow(std::move(done)); });
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_EQ(peopleIn(l.contacts.path()).size(), 9);

  // New cards: the first server's first book until one is chosen, then the chosen one.
  EXPECT_EQ(links->target().first, 1);
  QUrl team;
  for (const auto& b : two->books())
    if (b.url.path().contains(QStringLiteral("team"))) team = b.url;
  ASSERT_FALSE(team.isEmpty());
  e = Linking::awaited([&](std::function<void(Error)> done) { links->setTarget(2, team, std::move(done)); });
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_EQ(links->target(), std::make_pair(2, team));
  bool written = false;
  e = Linking::awaited([&](std::function<void(Error)> done) {
    links->addContact(QStringLiteral("Rosa"), QStringLiteral("Rotkehlchen"), QStringLiteral("rosa@book.example"),
                      [&written, done = std::move(done)](Error e, bool w) {
                        written = w;
                        done(std::move(e));
                      });
  });
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_TRUE(written);
  EXPECT_TRUE(second.get(QStringLiteral("/%1/team/").arg(second.user)).contains("rosa@book.example")) << "not in the chosen book";
  EXPECT_FALSE(first.get(QStringLiteral("/%1/home/").arg(first.user)).contains("rosa@book.example"));
  // Kept through a new start of the program.
  const auto again = CardDavLinks::create({l.store, http::HttpEngine::create(), l.defaults, SerialQueue::create(QStringLiteral("answers2"))});
  std::atomic<bool> loaded = false;
  again->load([&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded.load(); }));
  EXPECT_EQ(again->links().size(), 2);
  EXPECT_EQ(again->target(), std::make_pair(2, team));

  // Removing the second server takes its books' cards, and only those.
  e = Linking::awaited([&](std::function<void(Error)> done) { links->remove(2, std::move(done)); });
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  EXPECT_FALSE(two->linked());
  EXPECT_FALSE(l.store->get(QStringLiteral("carddav_pswd_2"), QStringLiteral("%1@127.0.0.1:%2").arg(second.user).arg(TestServers::get().carddav)).found());
  EXPECT_EQ(peopleIn(l.contacts.path()).size(), 4);
  EXPECT_EQ(links->target().first, 1);
}

}  // namespace
}  // namespace skylark
