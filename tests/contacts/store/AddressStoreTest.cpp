// The address store over real SQLite files: the tables, ranks, names of the first source,
// domains, completion, parsing, sender ids, removals, the re-import, failed batches and the
// snapshot that follows only what was committed; writes from the main thread never wait.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <csignal>
#include <cstdlib>

#include <unistd.h>

#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ThreadFaults.h"

using namespace skylark;

namespace {

AddressPtr person(const QString& mail, const QString& name = {}) { return AddressModel::initWithMailName(mail, name); }

// The members are moved into a shared list that the group then holds, so a group made with {} has
// an empty list, not a missing one. The tests on groups without members depend on that difference.
GroupPtr group(const QString& idx, const QString& name, QList<AddressPtr> members) {
  GroupPtr g = GroupModel::init();
  g->setIdx(idx);
  g->setName(name);
  g->setAddresses(std::make_shared<QList<AddressPtr>>(std::move(members)));
  return g;
}

// Rows read straight from the file, beside the store's own connection.
QStringList fileRows(const QString& path, const char* sql) {
  // Gives one string for each row, its columns joined by a bar, so a whole result can be compared
  // with a QStringList. A statement that does not prepare gives an empty list.
  QStringList out;
  sqlite3* db = nullptr;
  // A file that does not open gives the single row "unopened" and not an empty list, so a test
  // that compares rows fails with a visible reason. Read-only also keeps this helper from creating
  // the file when the store did not.
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {QStringLiteral("unopened")};
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      QStringList cols;
      // A NULL column comes back as a null pointer, which QString::fromUtf8 turns into an empty
      // string, so in the joined row NULL and empty text look the same.
      for (int c = 0; c < sqlite3_column_count(st); ++c)
        cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
      out << cols.join(u'|');
    }
  }
  // Finalizing a null statement does nothing, so this line also serves the case where the prepare
  // failed. The statement has to go before the connection, as sqlite3_close refuses to close while
  // one is still alive.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// GoogleTest makes a new fixture for each test, so every test starts with an empty folder and its
// own store. The order of the two members matters: dir is built first because openStore() reads
// its path, and is destroyed last, so the fixture lets go of the store before the folder is
// deleted.
struct StoreFixture : ::testing::Test {
  QTemporaryDir dir;
  std::shared_ptr<AddressStore> store = openStore();

  // Without an argument the store gets an empty sources function, which is how most tests run; the
  // re-import tests pass one that returns their FixedSource.
  std::shared_ptr<AddressStore> openStore(std::function<QList<std::shared_ptr<ContactsSource>>()> sources = {}) {
    AddressStore::Options o;
    o.folder = dir.path() + QStringLiteral("/Addresses");
    o.sources = std::move(sources);
    auto s = AddressStore::open(std::move(o));
    // Tests read the snapshot as soon as this returns, so the work queued by opening has to be
    // finished here.
    s->flush();
    return s;
  }
  void reopen(std::function<QList<std::shared_ptr<ContactsSource>>()> sources = {}) {
    // The old store is let go before the new one is made. With a plain assignment openStore()
    // would run first, and for a moment two stores would have the same file open.
    store.reset();
    store = openStore(std::move(sources));
  }
  // Looks in the snapshot published at this moment, so a test that has just written calls flush()
  // first. A mail that is not held gives a null pointer, which the tests check with EXPECT_FALSE.
  AddressPtr at(const char* mail) const { return store->snapshot()->at(QString::fromUtf8(mail)); }
  QString file() const { return dir.path() + QStringLiteral("/Addresses/Addresses.db"); }
  // The published snapshot, then the store opened again: both hold the same rows in the same
  // order, with the same ranks, providers and search keys.
  void expectThePublishedSnapshotIsTheFiles() {
    // The snapshot is held by a shared pointer, so it can still be read after reopen() has dropped
    // the store that published it. The fixture's store is a new one when this helper returns.
    const AddressSnapshotPtr written = store->snapshot();
    reopen();
    const AddressSnapshotPtr loaded = store->snapshot();
    // The loop indexes both snapshots by the same number, so unequal sizes have to stop here.
    // ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(loaded->size(), written->size());
    for (qsizetype i = 0; i < loaded->size(); ++i) {
      for (int t = 0; t < AddressSnapshot::TextCount; ++t)
        EXPECT_EQ(loaded->text(i, AddressSnapshot::Text(t)), written->text(i, AddressSnapshot::Text(t))) << i << " " << t;
      EXPECT_EQ(loaded->rank(i), written->rank(i)) << i;
      EXPECT_EQ(loaded->provider(i), written->provider(i)) << i;
      for (int f = 0; f < AddressSnapshot::FieldCount; ++f)
        EXPECT_EQ(loaded->field(i, AddressSnapshot::Field(f)), written->field(i, AddressSnapshot::Field(f))) << i << " " << f;
      // The lookup by mail has to be the inverse of the row order: the mail of row i leads back to
      // i. A snapshot patched from an earlier one could have the right rows and still a stale
      // index.
      EXPECT_EQ(written->indexOf(written->text(i, AddressSnapshot::TextMail)), i);
    }
  }
};

TEST_F(StoreFixture, MakesTheThreeTablesAsEarlierVersionsDeclaredThem) {
  ASSERT_TRUE(store->openError().ok());
  // The name filter leaves out tables SQLite makes for itself, and the sort makes the comparison
  // independent of the order of creation.
  const QStringList tables = fileRows(file(), "select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name");
  EXPECT_EQ(tables, (QStringList{"Addressx", "AddressxKv", "Groupx"}));
  const QStringList columns = fileRows(file(), "select name from pragma_table_info('Addressx')");
  EXPECT_EQ(columns, (QStringList{"mail", "firstName", "lastName", "fullName", "company", "nickname", "account", "provider", "domain",
                                  "color", "rank", "infox"}));
  EXPECT_EQ(fileRows(file(), "select name from sqlite_master where type = 'index' order by name"),
            (QStringList{"AddressxKv_keyx", "Addressx_mail", "Groupx_idx"}));
  // WAL mode is recorded in the database file, so this second connection would report "wal" if the
  // store had switched to it. "delete" is SQLite's default rollback journal.
  EXPECT_EQ(fileRows(file(), "pragma journal_mode"), QStringList{"delete"});
}

TEST_F(StoreFixture, SendingRanksAKnownAddressOneHigherEachTime) {
  // The first send inserts with rank 0; each later one adds one, in the file and in the snapshot.
  for (qint64 expected : {0, 1, 2}) {
    // The last argument is what a known address gains. It does not apply to the row being
    // inserted, so three calls with 1 give 0, 1 and 2.
    store->importAddressesNow({person("Ann@Example.org", "Ann Lee")}, "me@home.org", 0, 1);
    store->flush();
    ASSERT_TRUE(at("ann@example.org"));
    EXPECT_EQ(at("ann@example.org")->rank(), expected);
  }
  EXPECT_EQ(fileRows(file(), "select rank from Addressx where mail = 'ann@example.org'"), QStringList{"2"});
  // The contacts bring the same address later: names, provider and account stay the first ones.
  store->importAddressesNow({person("ann@example.org", "Anne Other")}, "Contacts", 1, 0);
  // This import adds 0 to the rank, so the 2 from the three sends has to stand as well.
  store->flush();
  const AddressPtr ann = at("ann@example.org");
  EXPECT_EQ(ann->fullName(), QStringLiteral("Ann Lee"));
  EXPECT_EQ(ann->provider(), 0);
  EXPECT_EQ(ann->accountMail(), QStringLiteral("me@home.org"));
  EXPECT_EQ(ann->rank(), 2);
}

TEST_F(StoreFixture, APublishedRecordNeverChangesAfterward) {
  store->importAddressesNow({person("bo@example.org")}, {}, 0, 0);
  store->flush();
  // Holding the old snapshot across the second write is the point of the test: a store that
  // changed the record in place would show rank 5 here too.
  const AddressSnapshotPtr before = store->snapshot();
  store->importAddressesNow({person("bo@example.org")}, {}, 0, 5);
  store->flush();
  EXPECT_EQ(before->at("bo@example.org")->rank(), 0);
  EXPECT_EQ(store->snapshot()->at("bo@example.org")->rank(), 5);
  // The generation grows with a newer snapshot, so a reader can tell two of them apart without
  // comparing rows.
  EXPECT_GT(store->snapshot()->generation(), before->generation());
}

TEST(AddressTextTest, DomainIsTheTextBetweenTheFirstAtSignAndTheNext) {
  const struct {
    const char* mail;
    const char* domain;
  } cases[] = {{"a@b.org", "b.org"}, {"a@b@c.org", "b"}, {"plain", ""}, {"@x", "x"}, {"a@", ""}};
  for (const auto& c : cases) EXPECT_EQ(AddressText::domainOfMail(QString::fromUtf8(c.mail)), QString::fromUtf8(c.domain)) << c.mail;
}

TEST_F(StoreFixture, StoresTheDomainOfEachNewAddress) {
  // The mail has two at signs so that the stored column shows the same rule as domainOfMail:
  // "one", not "two.org".
  store->importAddressesNow({person("x@one@two.org")}, {}, 0, 0);
  store->flush();
  EXPECT_EQ(fileRows(file(), "select domain from Addressx"), QStringList{"one"});
  EXPECT_EQ(at("x@one@two.org")->domain(), QStringLiteral("one"));
}

// The typed text may match anywhere inside a mail but only at the start of a name, company or
// nickname. The records are chosen so that each of these ways decides at least one row of the
// table.
TEST_F(StoreFixture, CompletesByMailInsideAndNamesAtTheirStartByRank) {
  AddressPtr lee = AddressModel::initWithMail("lee@corp.org", "Mary", "Lee", "Acme", "ml", std::nullopt);
  store->importAddressesNow({person("joe.lee@mail.org", "Joe Lee"), lee, person("zoe@x.org", "Zoë Q"), person("bea@x.org", "Bea Lemon")}, {}, 0, 0);
  // Bea was inserted with rank 0 and now gains 3, which puts her before the two others that match
  // "le". She matches by her last name, Lemon, so the longer "lee" no longer finds her.
  store->importAddressesNow({person("bea@x.org")}, {}, 0, 3);  // the most written to
  // Both group names start with "lee", but Leeward has no members, so it is missing from the
  // expected rows.
  store->importGroupsNow({group("g1", "Lee family", {person("joe.lee@mail.org")}), group("g2", "Leeward", {})});
  store->flush();
  // Flattens the answer into one list, addresses first. The "group:" prefix keeps a group from
  // being taken for a mail and lets one comparison check both kinds and their order.
  auto mails = [&](const QString& text) {
    QStringList out;
    const AddressCompletion c = store->CompletionForString(text);
    for (const auto& a : c.addresses) out << *a->mail();
    for (const auto& g : c.groups) out << QStringLiteral("group:") + *g->name();
    return out;
  };
  const struct {
    const char* text;
    QStringList expected;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      // Higher rank first, equal ranks by mail; the group with members after every address.
      {"le", {"bea@x.org", "joe.lee@mail.org", "lee@corp.org", "group:Lee family"}},
      {"  LEE ", {"joe.lee@mail.org", "lee@corp.org", "group:Lee family"}},
      {"acme", {"lee@corp.org"}},
      {"ml", {"lee@corp.org"}},
      {"ary", {}},    // inside a name: no
      {"zoe", {"zoe@x.org"}},  // by its mail
      {"zoë", {"zoe@x.org"}},
      {"zoe q", {}},  // the accent is not folded
      {"corp.o", {"lee@corp.org"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mails(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(StoreFixture, CompletionStopsAtItsLimitWithTheBestRanked) {
  QList<AddressPtr> many;
  // The number is padded to three digits, so user007 sorts before user010 and the order by mail is
  // the order of the numbers. That makes user249 the last of all while the ranks are equal.
  for (int i = 0; i < 250; ++i) many << person(QStringLiteral("user%1@bulk.org").arg(i, 3, 10, QLatin1Char('0')));
  store->importAddressesNow(many, {}, 0, 0);
  // The last one by mail gets rank 1. It can come first in the answer only if the ranks are
  // considered before the list is cut; a search that stopped at the first matches by mail would
  // miss it.
  store->importAddressesNow({person("user249@bulk.org")}, {}, 0, 1);
  store->flush();
  const AddressCompletion c = store->CompletionForString("user");
  // The 250 matches have to exceed kCompletionLimit for this to test the cut; if the limit is
  // raised to 250 or more, the loop above needs more addresses.
  ASSERT_EQ(c.addresses.size(), AddressText::kCompletionLimit);
  EXPECT_EQ(*c.addresses.first()->mail(), QStringLiteral("user249@bulk.org"));
}

TEST_F(StoreFixture, ParsesTypedTextAsTheStoredRecordOnlyForTheExactMailInBrackets) {
  store->importAddressesNow({person("kim@example.org", "Kim Park")}, {}, 0, 0);
  store->flush();
  // The stored record is told by its stored name; a record made from the text has the typed one.
  const AddressPtr stored = store->AddressForString("Kim <kim@example.org>");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fullName(), QStringLiteral("Kim Park"));
  // The capitals in the brackets are enough to miss the stored record. The new record keeps the
  // typed name, while its mail is put into lower case.
  const AddressPtr cased = store->AddressForString("Kim <Kim@Example.org>");
  ASSERT_TRUE(cased);
  EXPECT_EQ(cased->fullName(), QStringLiteral("Kim"));
  EXPECT_EQ(*cased->mail(), QStringLiteral("kim@example.org"));
  // The stored mail without brackets is not looked up either: the result has an empty name
  // although Kim Park is in the store.
  const AddressPtr bare = store->AddressForString("kim@example.org");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->fullName(), QString());
  // Text of blanks alone gives no record at all, so a caller has to check for null.
  EXPECT_FALSE(store->AddressForString("   "));
  const AddressPtr named = store->AddressForString("New Person <np@x.org>");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->fullName(), QStringLiteral("New Person"));
}

TEST_F(StoreFixture, GivesOneSenderIdPerMailNeverReusedAndKeptThroughRemovalAndRestart) {
  // The answer runs parallel to the request: five mails in, five ids out, with the repeated mail
  // and the empty one keeping their places. Letter case does not make a new sender, so the first
  // and third ids are equal, and an empty mail gets 0, which is no id.
  const QList<qint64> first = store->idsForChunk({"A@x.org", "b@x.org", "a@X.ORG", "", "c@x.org"});
  ASSERT_EQ(first.size(), 5);
  EXPECT_GT(first[0], 0);
  EXPECT_EQ(first[0], first[2]);
  EXPECT_EQ(first[3], 0);
  // New ids rise in the order the mails stand in the chunk, the repeated and the empty one aside:
  // a, then b, then c.
  EXPECT_LT(first[0], first[1]);
  EXPECT_LT(first[1], first[4]);
  store->importAddressesNow({person("a@x.org")}, {}, 0, 0);
  // The address row goes, the sender id stays, because the ids live in a table of their own. Data
  // stored under an id therefore keeps its meaning after the person is removed.
  store->removeAddressesNow({person("a@x.org")});
  EXPECT_EQ(store->senderIdForMail("a@x.org"), first[0]);
  EXPECT_GT(store->senderIdForMail("d@x.org"), first[4]);
  // Taken before the restart and compared after it, to show that the id is read from the file and
  // not handed out anew.
  const qint64 d = store->knownSenderId("D@X.org");
  reopen();
  EXPECT_EQ(store->knownSenderId("a@x.org"), first[0]);
  EXPECT_EQ(store->knownSenderId("d@x.org"), d);
  // Four rows for a, b, c and d: the second spelling of a shares its row and the empty mail left
  // none.
  EXPECT_EQ(fileRows(file(), "select count(*) from AddressxKv"), QStringList{"4"});
}

// The number returned is that of the addresses asked for, so a caller cannot learn from it whether
// a row was there.
TEST_F(StoreFixture, RemovingAnUnknownAddressStillCountsOne) {
  store->importAddressesNow({person("k@x.org")}, {}, 0, 0);
  EXPECT_EQ(store->removeAddressesNow({person("nobody@x.org")}), 1);
  EXPECT_EQ(store->removeAddressesNow({person("k@x.org")}), 1);
  store->flush();
  EXPECT_FALSE(at("k@x.org"));
}

TEST_F(StoreFixture, GroupsWithoutMembersAreNotHeldAfterARestartButAreWhenImportedDuringTheRun) {
  store->importGroupsNow({group("empty", "Nobody", {}), group("full", "Team", {person("t@x.org")})});
  store->flush();
  // Within the run in which it was imported, a group without members can be found; after the
  // reopen below it cannot.
  EXPECT_TRUE(store->GroupForIdxDb("empty"));
  reopen();
  EXPECT_FALSE(store->GroupForIdxDb("empty"));
  ASSERT_TRUE(store->GroupForIdxDb("full"));
  // The count is that of groups added, so replacing the name and members of "full" gives 0
  // although the group did change.
  EXPECT_EQ(store->importGroupsNow({group("full", "Team B", {person("t@x.org"), person("u@x.org")})}), 0);  // an update counts nothing
  store->flush();
  // The held group is the updated one, as the file holds it.
  ASSERT_TRUE(store->GroupForIdxDb("full"));
  EXPECT_EQ(store->GroupForIdxDb("full")->name(), QStringLiteral("Team B"));
  EXPECT_EQ(store->GroupForIdxDb("full")->addresses()->size(), 2);
}

// A source whose content the test sets by hand. The test and the store hold the same object, so
// assigning batch decides what the next read() gives; until then it is empty and read() has
// nothing to give. Reading returns a copy, so the same batch can be read any number of times.
class FixedSource final : public ContactsSource {
 public:
  FixedSource(qint64 provider, QString account) : provider_(provider), account_(std::move(account)) {}
  qint64 provider() const override { return provider_; }
  QString account() const override { return account_; }
  std::optional<ContactsBatch> read() override { return batch; }
  std::optional<ContactsBatch> batch;

 private:
  qint64 provider_;
  QString account_;
};

TEST_F(StoreFixture, AReimportRefreshesTheSourcesAndKeepsTheProgramsOwnAddressesAndEveryRank) {
  auto contacts = std::make_shared<FixedSource>(1, QStringLiteral("Contacts"));
  // The lambda holds the shared pointer by value, so it stays valid for as long as the store keeps
  // the function.
  reopen([contacts] { return QList<std::shared_ptr<ContactsSource>>{contacts}; });
  QList<AddressPtr> own, cards;
  for (int i = 0; i < 50; ++i) own << person(QStringLiteral("own%1@x.org").arg(i));
  for (int i = 0; i < 20; ++i) cards << person(QStringLiteral("card%1@x.org").arg(i));
  store->importAddressesNow(own, QStringLiteral("me@x.org"), 0, 0);
  // The same address twice in one batch gains twice, so own0 ends at rank 2, which is checked
  // after the re-import.
  store->importAddressesNow({own[0], own[0]}, QStringLiteral("me@x.org"), 0, 1);
  contacts->batch = ContactsBatch{cards, {}};
  std::atomic<bool> imported{false};
  store->ImportAddressesGroups([&](AddressStore::ImportCounts counts) {
    EXPECT_EQ(counts.addresses, 20);
    imported = true;
  });
  // The completion is delivered through the main queue, and nothing serves that queue here unless
  // the test pumps it.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return imported.load(); }, std::chrono::seconds(20)));
  // Sending to a card raises its rank but does not make it one of the program's own addresses: it
  // came with provider 1 and keeps it. Card 3 is therefore still removed below when its source no
  // longer lists it.
  store->importAddressesNow({cards[3]}, QStringLiteral("me@x.org"), 0, 4);
  // Five cards are gone from the source; the re-import removes those and nothing else.
  contacts->batch = ContactsBatch{cards.mid(5), {}};
  std::atomic<bool> synced{false};
  // Starts at -1 so that the zeros expected later must have come from the callback.
  AddressStore::ImportCounts counts{-1, -1};
  store->SynchAddressesGroups([&](AddressStore::ImportCounts c) {
    counts = c;
    synced = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return synced.load(); }, std::chrono::seconds(20)));
  // The 15 cards left were all known already, so nothing counts as added; the five removed do not
  // show in this number.
  EXPECT_EQ(counts.addresses, 0);
  // The 50 own addresses and cards 5 to 19.
  EXPECT_EQ(store->snapshot()->size(), 50 + 15);
  EXPECT_EQ(at("own0@x.org")->rank(), 2);
  EXPECT_FALSE(at("card3@x.org"));
  EXPECT_TRUE(at("card5@x.org"));
  // With no source at all a re-import counts nothing and removes nothing.
  reopen();
  synced = false;
  store->SynchAddressesGroups([&](AddressStore::ImportCounts c) {
    counts = c;
    synced = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return synced.load(); }, std::chrono::seconds(20)));
  EXPECT_EQ(counts.addresses, 0);
  EXPECT_EQ(counts.groups, 0);
  EXPECT_EQ(store->snapshot()->size(), 65);
}

// A card edited under the same address: the person the source gave takes the card's new names, in
// memory and in the file; an address learnt from mail keeps the name it was learnt with.
TEST_F(StoreFixture, ACardRenamedUnderItsAddressRenamesThePersonItsSourceGave) {
  auto contacts = std::make_shared<FixedSource>(1, QStringLiteral("Contacts"));
  reopen([contacts] { return QList<std::shared_ptr<ContactsSource>>{contacts}; });
  // Imported with provider 0 before any card is read, so the later card for the same mail meets a
  // row that does not belong to its source.
  store->importAddressesNow({person(QStringLiteral("learnt@x.org"), QStringLiteral("Learnt Name"))}, QStringLiteral("me@x.org"), 0, 0);
  // Runs one whole re-import and waits for its callback; false means that it did not come within
  // 20 seconds.
  const auto sync = [&] {
    std::atomic<bool> synced{false};
    store->SynchAddressesGroups([&](AddressStore::ImportCounts) { synced = true; });
    return MainQueue::shared()->pumpUntil([&] { return synced.load(); }, std::chrono::seconds(20));
  };
  contacts->batch = ContactsBatch{{person(QStringLiteral("ada@x.org"), QStringLiteral("Ada Achterberg")),
                                   person(QStringLiteral("learnt@x.org"), QStringLiteral("Card Name"))},
                                  {}};
  ASSERT_TRUE(sync());
  ASSERT_TRUE(at("ada@x.org"));
  // The record was given one full name, "Ada Achterberg"; the first and last names are split from
  // it.
  EXPECT_EQ(at("ada@x.org")->firstName(), QStringLiteral("Ada"));
  contacts->batch = ContactsBatch{{person(QStringLiteral("ada@x.org"), QStringLiteral("Zed Achterberg")),
                                   person(QStringLiteral("learnt@x.org"), QStringLiteral("Card Name"))},
                                  {}};
  ASSERT_TRUE(sync());
  EXPECT_EQ(at("ada@x.org")->firstName(), QStringLiteral("Zed"));
  EXPECT_EQ(at("learnt@x.org")->firstName(), QStringLiteral("Learnt")) << "a learnt address took a card's name";
  // After this the record is built from the file, so a rename made only in memory would show the
  // old name again.
  reopen([contacts] { return QList<std::shared_ptr<ContactsSource>>{contacts}; });
  ASSERT_TRUE(at("ada@x.org"));
  EXPECT_EQ(at("ada@x.org")->firstName(), QStringLiteral("Zed")) << "the new name is not in the file";
  EXPECT_EQ(at("ada@x.org")->lastName(), QStringLiteral("Achterberg"));
}

TEST_F(StoreFixture, ABatchThatCannotCommitLeavesNeitherTheFileNorTheSnapshotChanged) {
  store->importAddressesNow({person("kept@x.org")}, {}, 0, 0);
  // Affects the next batch only, so it has to be set right before the write that is to fail.
  store->failNextBatchForTests();
  // The failure shows as a count of 0, the same answer as for a batch in which each address was
  // already known.
  EXPECT_EQ(store->importAddressesNow({person("lost1@x.org"), person("lost2@x.org")}, {}, 0, 0), 0);
  store->flush();
  EXPECT_TRUE(at("kept@x.org"));
  EXPECT_FALSE(at("lost1@x.org"));
  EXPECT_FALSE(at("lost2@x.org"));
  // The snapshot could be right while the file holds some of the lost rows; loading it again shows
  // what was really stored.
  reopen();
  EXPECT_EQ(store->snapshot()->size(), 1);
}

TEST_F(StoreFixture, ABatchOfTenThousandIsOneTransactionAndTheReloadedSnapshotEqualsIt) {
  QList<AddressPtr> many;
  for (int i = 0; i < 10000; ++i) many << person(QStringLiteral("p%1@bulk.org").arg(i));
  // All 10,000 are new, so the count of inserted rows equals the size of the batch.
  EXPECT_EQ(store->importAddressesNow(many, QStringLiteral("Contacts"), 1, 0), 10000);
  store->flush();
  const AddressSnapshotPtr written = store->snapshot();
  reopen();
  const AddressSnapshotPtr loaded = store->snapshot();
  ASSERT_EQ(loaded->size(), written->size());
  for (qsizetype i = 0; i < loaded->size(); ++i) EXPECT_EQ(loaded->text(i, AddressSnapshot::TextMail), written->text(i, AddressSnapshot::TextMail));
}

TEST_F(StoreFixture, SnapshotsAfterMixedWritesEqualTheOneLoadedFromTheFile) {
  // Each write batch republishes from the previous snapshot and its own rows only; after
  // inserts, rank changes and removals in several batches the order, ranks and search keys are
  // those of a snapshot built whole from the file.
  QList<AddressPtr> first;
  for (int i = 0; i < 300; ++i) first << person(QStringLiteral("m%1@mix.org").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Name%1 Family").arg(i));
  store->importAddressesNow(first, QStringLiteral("Contacts"), 1, 0);
  const struct {
    QList<int> rankUp;
    QList<int> removed;
    QList<int> added;
  } batches[] = {{{5, 7, 299}, {}, {}}, {{7, 120}, {0, 150}, {300, 301}}, {{301}, {5}, {302}}, {{}, {299, 1}, {}}};
  for (const auto& b : batches) {
    QList<AddressPtr> up, gone, fresh;
    for (int i : b.rankUp) up << person(QStringLiteral("m%1@mix.org").arg(i, 3, 10, QLatin1Char('0')));
    for (int i : b.removed) gone << person(QStringLiteral("m%1@mix.org").arg(i, 3, 10, QLatin1Char('0')));
    for (int i : b.added) fresh << person(QStringLiteral("m%1@mix.org").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Late%1").arg(i));
    store->importAddressesNow(up, {}, 0, 1);
    store->removeAddressesNow(gone);
    store->importAddressesNow(fresh, {}, 0, 0);
    store->flush();
  }
  const AddressSnapshotPtr written = store->snapshot();
  // 300 at the start, plus 300, 301 and 302, less 0, 150, 5, 299 and 1: 298 rows.
  EXPECT_EQ(written->size(), 300 + 3 - 5);
  EXPECT_EQ(written->text(0, AddressSnapshot::TextMail), QStringLiteral("m007@mix.org"));  // two sends
  // m007 was raised in the first and second rounds and is still there, so 2 is the highest rank
  // left.
  EXPECT_EQ(written->maxRank(), 2);
  for (const char* gone : {"m000@mix.org", "m150@mix.org", "m005@mix.org", "m299@mix.org", "m001@mix.org"}) EXPECT_FALSE(written->at(gone)) << gone;
  // Finds Late300, Late301 and Late302 by their names, which shows that rows added in different
  // batches all got their search keys.
  EXPECT_EQ(store->CompletionForString(QStringLiteral("late30")).addresses.size(), 3);
  expectThePublishedSnapshotIsTheFiles();
}

TEST_F(StoreFixture, LargeBatchesPublishWhatTheyCommittedWhateverCameBetweenThemAndThePublishing) {
  // A large import's snapshot is made while its rows are written; it must be the one the
  // commit leaves, and it must not be taken when another write came before the publishing.
  const auto mail = [](int i) { return QStringLiteral("b%1@big.org").arg(i, 5, 10, QLatin1Char('0')); };
  QList<AddressPtr> first;
  for (int i = 0; i < 3000; ++i) first << person(mail(i), QStringLiteral("Big%1 Person").arg(i));
  ASSERT_EQ(store->importAddressesNow(first, QStringLiteral("Contacts"), 1, 0), 3000);
  store->flush();
  // Sent to: 1,500 known addresses and 1,000 new ones, each new one twice (inserted, then ranked).
  QList<AddressPtr> sent;
  // The even numbers from 0 to 2998. The odd ones between them stay at rank 0, so ranked and
  // unranked rows alternate before the batch and have to be sorted apart.
  for (int i = 0; i < 1500; ++i) sent << person(mail(i * 2));
  for (int i = 3000; i < 4000; ++i) sent << person(mail(i)) << person(mail(i));
  // Of the 3,500 entries only the 1,000 inserts count; the 1,500 known mails and the second
  // mention of each new one are rank changes.
  ASSERT_EQ(store->importAddressesNow(sent, {}, 0, 1), 1000);
  store->flush();
  EXPECT_EQ(store->snapshot()->size(), 4000);
  // The first mention inserts with rank 0, the second adds 1.
  EXPECT_EQ(at("b03000@big.org")->rank(), 1) << "a new address sent to twice in one batch";
  EXPECT_EQ(at("b00002@big.org")->rank(), 1);
  EXPECT_EQ(at("b00001@big.org")->rank(), 0);
  // A large import, then a removal and a group queued behind it, before its snapshot is published.
  QList<AddressPtr> more, gone;
  for (int i = 4000; i < 5500; ++i) more << person(mail(i));
  // The mails 0, 3, 6 and so on up to 27, all of them in the store.
  for (int i = 0; i < 10; ++i) gone << person(mail(i * 3));
  QList<qint64> counts;
  // These three calls return at once, so the removal and the group are queued while the import may
  // still be running. The callbacks run on the main queue, which this thread serves while pumping,
  // so a plain list can collect the counts.
  store->ImportAddresses(more, QStringLiteral("Contacts"), 1, 0, [&](qint64 n) { counts << n; });
  store->RemoveAddresses(gone, [&](qint64 n) { counts << n; });
  store->ImportGroups({group(QStringLiteral("g1"), QStringLiteral("Friends"), {person(mail(1))})}, [&](qint64 n) { counts << n; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return counts.size() == 3; }, std::chrono::seconds(20)));
  // The order of the answers is checked together with their values: writes are answered in the
  // order they were queued.
  EXPECT_EQ(counts, (QList<qint64>{1500, 10, 1}));
  store->flush();
  // 4,000 before, 1,500 more, 10 removed. A snapshot taken from the import alone would show 5,500.
  EXPECT_EQ(store->snapshot()->size(), 5500 - 10);
  EXPECT_FALSE(at("b00003@big.org"));
  EXPECT_TRUE(at("b05499@big.org"));
  EXPECT_EQ(store->snapshot()->groups().size(), 1);
  // A large batch that cannot commit publishes nothing of itself.
  QList<AddressPtr> lost;
  // 1,200 rows, so that the failing batch is a large one too and not just a few rows as in the
  // smaller test of a failed commit.
  for (int i = 6000; i < 7200; ++i) lost << person(mail(i));
  store->failNextBatchForTests();
  EXPECT_EQ(store->importAddressesNow(lost, {}, 0, 0), 0);
  store->flush();
  EXPECT_FALSE(at("b06000@big.org"));
  expectThePublishedSnapshotIsTheFiles();
}

TEST_F(StoreFixture, ALoadOrdersRowsByRankThenMailAsTheWritesDidWhateverTheirCharacters) {
  // Mails alike in their first bytes, longer and shorter, and beyond ASCII: from the private
  // use area and from beyond U+FFFF, whose UTF-8 and UTF-16 orders differ.
  const QStringList mails{QStringLiteral("abcdefghijklmnop@x.org"), QStringLiteral("abcdefghijklmnopq@x.org"), QStringLiteral("abcdefghijklmnop@w.org"),
                          QStringLiteral("abcdefgh@x.org"), QStringLiteral("abc@x.org"), QStringLiteral("élodie@x.org"),
                          QStringLiteral("@x.org"), QString::fromUtf8("ð@x.org"), QStringLiteral("z@x.org")};
  QList<AddressPtr> all;
  for (const QString& m : mails) all << person(m, QStringLiteral("Nörd ") + m.left(3));
  store->importAddressesNow(all, QStringLiteral("Contacts"), 1, 0);
  // Both go to rank 1 and so to the front, ordered between themselves by mail: abc before z. The
  // rest stay at rank 0.
  store->importAddressesNow({person(QStringLiteral("z@x.org")), person(QStringLiteral("abc@x.org"))}, {}, 0, 1);
  store->flush();
  const AddressSnapshotPtr written = store->snapshot();
  reopen();
  const AddressSnapshotPtr loaded = store->snapshot();
  ASSERT_EQ(loaded->size(), qsizetype(mails.size()));
  // Both orders are collected and compared as whole lists, so a failure prints the two sequences
  // and not a string of single mismatches.
  QStringList order, expected;
  for (qsizetype i = 0; i < loaded->size(); ++i) {
    order << loaded->text(i, AddressSnapshot::TextMail).toString();
    expected << written->text(i, AddressSnapshot::TextMail).toString();
    EXPECT_EQ(loaded->text(i, AddressSnapshot::TextFull), written->text(i, AddressSnapshot::TextFull)) << i;
    // The lookup by mail must work for the mails that share long beginnings and for those beyond
    // ASCII as well.
    EXPECT_EQ(loaded->indexOf(loaded->text(i, AddressSnapshot::TextMail)), i);
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(order.first(), QStringLiteral("abc@x.org"));
  EXPECT_EQ(order.at(1), QStringLiteral("z@x.org"));
  // Among equal ranks, UTF-16 order: the surrogate pair before the private use character.
  EXPECT_LT(order.indexOf(QString::fromUtf8("ð@x.org")), order.indexOf(QStringLiteral("@x.org")));
  // The two differ first behind the at sign, after 17 equal characters, so a comparison that
  // stopped at a fixed prefix could not order them.
  EXPECT_LT(order.indexOf(QStringLiteral("abcdefghijklmnop@w.org")), order.indexOf(QStringLiteral("abcdefghijklmnop@x.org")));
  // Here the at sign meets the letter q. The at sign has the lower code, so the shorter local part
  // comes first.
  EXPECT_LT(order.indexOf(QStringLiteral("abcdefghijklmnop@x.org")), order.indexOf(QStringLiteral("abcdefghijklmnopq@x.org")));
}

TEST(AddressStoreKill, AKillInsideAnImportBatchLeavesTheBatchWholeOrAbsent) {
  // In this style the child is a fresh process that runs the test from its start, not a fork of
  // this one. The store works with other threads, which a plain fork would not carry over into the
  // child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start, so the folder is one both can name; what
  // comes before the kill is made again identically there.
  const QString folder = QDir::tempPath() + QStringLiteral("/skylark-address-kill-") +
                         QString::fromLocal8Bit(qgetenv("SKYLARK_TEST_PORT_BASE")) + QStringLiteral("-") + QString::number(getuid());
  // Clears what an interrupted run may have left. The child passes here as well and builds the
  // folder again, which works because the parent has closed its store by then and only waits.
  QDir(folder).removeRecursively();
  auto open = [&] {
    AddressStore::Options o;
    o.folder = folder;
    auto s = AddressStore::open(std::move(o));
    s->flush();
    return s;
  };
  QList<AddressPtr> batch;
  for (int i = 0; i < 5000; ++i) batch << person(QStringLiteral("k%1@x.org").arg(i));
  {
    // The inner block closes this store before the child starts, so the two processes never have
    // the file open together.
    auto first = open();
    first->importAddressesNow({person("before@x.org")}, {}, 0, 0);
  }
  // The child dies by SIGKILL halfway through the inserts of one transaction.
  EXPECT_EXIT(
      {
        auto child = open();
        child->setInsertProbeForTests([](qint64 inserted) {
          // SIGKILL cannot be caught: no destructor runs and nothing is rolled back in the child.
          // At 2,500 of 5,000 the transaction is certainly open. Should the signal not come, the
          // child leaves with exit code 0, which does not satisfy KilledBySignal.
          if (inserted == 2500) raise(SIGKILL);
        });
        (void)child->importAddressesNow(batch, {}, 0, 0);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // The store opens the file before fileRows() does. If the kill left a journal behind, SQLite
  // rolls it back at the next opening that may write, and the read-only connection of fileRows()
  // may not.
  auto store = open();
  const QString file = folder + QStringLiteral("/Addresses.db");
  // The file opens, the batch left nothing, and the snapshot is the table.
  EXPECT_EQ(fileRows(file, "pragma integrity_check"), QStringList{"ok"});
  EXPECT_EQ(fileRows(file, "select count(*) from Addressx"), QStringList{"1"});
  EXPECT_EQ(store->snapshot()->size(), 1);
  EXPECT_TRUE(store->snapshot()->at("before@x.org"));
  // The same batch again goes in whole.
  EXPECT_EQ(store->importAddressesNow(batch, {}, 0, 0), 5000);
  store->flush();
  EXPECT_EQ(store->snapshot()->size(), 5001);
  // Closes the database before its folder is deleted.
  store.reset();
  QDir(folder).removeRecursively();
}

TEST_F(StoreFixture, QueuedWritesFromTheMainThreadNeverWaitAndAnswerOnTheMainQueue) {
  // Faults are fatal in tests: a write that waited inside this main-queue block would abort.
  std::atomic<qint64> removed{-1};
  std::atomic<qint64> imported{-1};
  QList<AddressPtr> many;
  for (int i = 0; i < 10000; ++i) many << person(QStringLiteral("q%1@bulk.org").arg(i));
  MainQueue::shared()->async([&] {
    // The answer comes after this block has returned, so what the callbacks write to has to live
    // in the test itself and not in the block.
    store->ImportAddresses(many, {}, 0, 0, [&](qint64 n) {
      EXPECT_TRUE(MainQueue::isMainThread());
      imported = n;
    });
    store->RemoveAddresses({person("q5@bulk.org")}, [&](qint64 n) { removed = n; });
  });
  // Waiting for the removal is enough: it was queued behind the import, so the import has answered
  // by then.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return removed.load() >= 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(imported.load(), 10000);
  EXPECT_EQ(removed.load(), 1);
  // Read without a flush(): by the time a write answers, the snapshot that contains it is
  // published.
  EXPECT_FALSE(at("q5@bulk.org"));
  EXPECT_EQ(store->snapshot()->size(), 9999);
}

TEST_F(StoreFixture, AWaitingWriteOnTheServingMainThreadIsAFault) {
  QStringList faults;
  // The handler replaces the fatal one for the whole process, so the write below can go on after
  // its fault is recorded. It refers to the local list, which is why the previous handler is put
  // back before the results are looked at.
  const auto previous = ThreadFaults::setHandler([&](const QString& line) { faults << line; });
  std::atomic<bool> ran{false};
  // Other tests make the same waiting call directly from the test body without a fault. What makes
  // it one here is that the call runs inside a block the main queue is serving.
  MainQueue::shared()->async([&] {
    (void)store->importAddressesNow({person("w@x.org")}, {}, 0, 0);
    ran = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return ran.load(); }, std::chrono::seconds(20)));
  ThreadFaults::setHandler(previous);
  ASSERT_FALSE(faults.isEmpty());
  EXPECT_TRUE(faults.first().contains(QStringLiteral("address store"))) << faults.first().toStdString();
}

TEST_F(StoreFixture, ChangeNoticesComeOnTheMainQueueAtMostOnceAnInterval) {
  AddressStore::Options o;
  o.folder = dir.path() + QStringLiteral("/Notices");
  // A minute is far longer than the test runs, so a second notice within it would break the limit.
  // The store is a separate one in its own folder because the fixture's does not set the interval.
  o.noticeIntervalMs = 60 * 1000;
  auto noisy = AddressStore::open(std::move(o));
  // Atomic, as the observer writes them while the test reads them between and during the pumps.
  std::atomic<int> notices{0};
  std::atomic<quint64> seen{0};
  noisy->observeChanges([&](quint64 generation) {
    ++notices;
    seen = generation;
  });
  // Twenty separate writes, each a change of its own, against which one notice is expected.
  for (int i = 0; i < 20; ++i) noisy->importAddressesNow({person(QStringLiteral("n%1@x.org").arg(i))}, {}, 0, 0);
  noisy->flush();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return notices.load() >= 1; }, std::chrono::seconds(20)));
  // The condition is never true, so this serves the queue for the full 200 ms and gives a notice
  // too many the time to arrive. Without it the count of 1 would only show that the test stopped
  // looking early.
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(notices.load(), 1);
  EXPECT_GT(seen.load(), 0u);
}

}  // namespace

// The five permission operations, each row a step and what the store answers after it.
TEST_F(StoreFixture, ImagePermissionsAnswerByTheTrimmedAddressAndAlwaysSurvivesARestart) {
  // The address that is changed and the one that is asked for are separate, so a row can use two
  // spellings of one sender or ask about another sender altogether.
  struct Step {
    enum Op { Temp, Reset, Always } op;
    const char* mail;
    int value;  // the status set, or the permission
    const char* asked;
    int status;   // StatusOfLoadImageTempForMail(asked) after the step
    bool always;  // CanLoadImageForMail(asked) after the step
  };
  const Step steps[] = {
      {Step::Temp, "new@x.org", 0, "never@x.org", 0, false},        // a sender never seen
      {Step::Temp, "once@x.org", 2, "once@x.org", 2, false},        // "Once"
      {Step::Temp, " cancel@x.org\n", 1, "cancel@x.org", 1, false},  // blanks and line ends trimmed
      {Step::Temp, "Mixed@x.org", 2, "mixed@x.org", 0, false},       // letter case is another sender
      {Step::Temp, "odd@x.org", 7, "odd@x.org", 7, false},           // any integer is kept
      {Step::Temp, "", 2, "", 0, false},                             // no address: no effect
      {Step::Reset, "", 0, "once@x.org", 0, false},                  // the reset forgets every answer
      {Step::Always, "news@x.org", 1, "\tnews@x.org ", 0, true},     // "Always"
      {Step::Always, "gone@x.org", 1, "gone@x.org", 0, true},
      {Step::Always, "gone@x.org", 0, "gone@x.org", 0, false},       // replaced by NO
      {Step::Always, "", 1, "", 0, false},
  };
  for (const Step& s : steps) {
    const QString mail = QString::fromUtf8(s.mail);
    switch (s.op) {
      // A row with the value 0 makes no call, so the first row asks about a sender on whom nothing
      // was ever set.
      case Step::Temp: if (s.value) store->ChangeLoadImagesStatusTempForMail(mail, s.value); break;
      case Step::Reset: store->ResetLoadImageTemp(); break;
      case Step::Always: store->ChangeLoadImagesForMail(mail, s.value != 0); break;
    }
    EXPECT_EQ(store->StatusOfLoadImageTempForMail(QString::fromUtf8(s.asked)), s.status) << s.mail << " then " << s.asked;
    EXPECT_EQ(store->CanLoadImageForMail(QString::fromUtf8(s.asked)), s.always) << s.mail << " then " << s.asked;
  }
  // The permissions have their own file beside the database, and their own flush, which must be
  // done before the file is looked for.
  store->imagePermissions()->flush();
  const QString plist = dir.path() + QStringLiteral("/Addresses/LoadImages.plist");
  ASSERT_TRUE(QFile::exists(plist));
  reopen();
  EXPECT_TRUE(store->CanLoadImageForMail(QStringLiteral("news@x.org")));
  EXPECT_FALSE(store->CanLoadImageForMail(QStringLiteral("gone@x.org")));
  EXPECT_EQ(store->StatusOfLoadImageTempForMail(QStringLiteral("cancel@x.org")), 0) << "temporary answers last one run";
  // The file holds NO for the sender whose permission was replaced.
  EXPECT_EQ(store->imagePermissions()->path(), plist);
  // A file that does not open gives an empty text, so the check below fails and does not pass by
  // accident.
  const QString text = [&] {
    QFile f(plist);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }();
  EXPECT_TRUE(text.contains(QStringLiteral("gone@x.org"))) << text.toStdString();
}

TEST(AddressStorePermissions, TheFileOfEarlierBuildsMovesIntoTheAddressesFolderAtTheFirstStart) {
  QTemporaryDir root;
  {
    // The inner block closes the file before the store starts, so its content is on disk when the
    // store looks for it.
    QFile old(root.path() + QStringLiteral("/LoadImages.plist"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Two entries, one a boolean and one a string that merely reads "yes", to show that the type
    // decides and not the wording.
    old.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>kept@x.org</key><true/>"
              "<key>text@x.org</key><string>yes</string></dict></plist>\n");
  }
  AddressStore::Options o;
  o.folder = root.path() + QStringLiteral("/Addresses");
  // The earlier folder is the parent of the new one, so the same file name stands in two places
  // and the checks below can tell a move from a copy.
  o.earlierPermissionsFolder = root.path();
  const auto store = AddressStore::open(std::move(o));
  store->flush();
  EXPECT_TRUE(store->CanLoadImageForMail(QStringLiteral("kept@x.org")));
  EXPECT_FALSE(store->CanLoadImageForMail(QStringLiteral("text@x.org"))) << "an entry that is not a boolean is no permission";
  EXPECT_FALSE(QFile::exists(root.path() + QStringLiteral("/LoadImages.plist")));
  EXPECT_TRUE(QFile::exists(root.path() + QStringLiteral("/Addresses/LoadImages.plist")));
}
