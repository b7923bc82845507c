// Sender ids over a real account store: the intake gives each new message its sender's id in the
// same chunk, and the back-fill gives the messages stored before (id 0) theirs, in chunks that a
// restart takes up where an interrupted run stopped.
#include "../../store/MessageStoreFixture.h"

#include <QDir>

#include <csignal>
#include <unistd.h>

#include "contacts/store/AddressStore.h"
#include "contacts/store/SenderBackfill.h"
#include "support/WaitFor.h"

namespace skylark::testing {
namespace {

std::shared_ptr<AddressStore> openAddresses(const QString& folder) {
  AddressStore::Options o;
  o.folder = folder;
  auto s = AddressStore::open(std::move(o));
  s->flush();
  return s;
}

struct SenderIdsTest : MessageStoreTest {
  QTemporaryDir addressDir;
  std::shared_ptr<AddressStore> addresses = openAddresses(addressDir.path());
  qint64 storedId(const LightModelPtr& m) { return messageColumn(m->rowid(), QStringLiteral("senderMailInt")).toLongLong(); }
  // `count` messages stored before there were sender ids (every row 0), from seven senders.
  QList<LightModelPtr> storeOld(int count) {
    QList<LightModelPtr> old;
    for (int i = 0; i < count; ++i)
      old << message(QStringLiteral("<old%1@x>").arg(i), QStringLiteral("2023-05-01T10:00:00Z"), QStringLiteral("Old %1").arg(i), {}, {},
                     QStringLiteral("sender%1@example.org").arg(i % 7), i + 1);
    add(old);
    return old;
  }
  qint64 rowsWithoutId() {
    return store->dbMultiMessage()->SelectAll(QStringLiteral("select idx from Message where senderMailInt = 0")).size();
  }
};

TEST_F(SenderIdsTest, TheIntakeGivesEachNewMessageItsSendersIdBeforeItsRowIsWritten) {
  MessageStoreSetup setup;
  setup.senders = addresses;
  restart(std::move(setup));
  const QList<LightModelPtr> batch{message("<1@x>", "2024-01-01T10:00:00Z", "One", {}, {}, "Ann@Example.org", 1),
                                   message("<2@x>", "2024-01-01T11:00:00Z", "Two", {}, {}, "bob@example.org", 2),
                                   message("<3@x>", "2024-01-01T12:00:00Z", "Three", {}, {}, "ann@example.org", 3)};
  add(batch);
  const qint64 ann = addresses->knownSenderId("ann@example.org");
  const qint64 bob = addresses->knownSenderId("bob@example.org");
  ASSERT_GT(ann, 0);
  ASSERT_GT(bob, 0);
  EXPECT_NE(ann, bob);
  EXPECT_EQ(batch[0]->senderMailInt(), ann);
  EXPECT_EQ(batch[1]->senderMailInt(), bob);
  EXPECT_EQ(batch[2]->senderMailInt(), ann);
  for (const LightModelPtr& m : batch) EXPECT_EQ(storedId(m), m->senderMailInt());
}

TEST_F(SenderIdsTest, TheBackfillGivesStoredMessagesTheirIdsAndAStoppedRunIsTakenUpAfterARestart) {
  // Stored before there were sender ids: every row says 0.
  const int count = SenderBackfill::kChunk + 150;
  const QList<LightModelPtr> old = storeOld(count);
  ASSERT_EQ(storedId(old.first()), 0);
  // Interrupted after its first chunk, as a quit or a kill would leave it.
  int chunks = 0;
  const SenderBackfill::Result first = SenderBackfill::run(*store, *addresses, {.stop = [&] { return chunks++ >= 1; }, .written = {}});
  EXPECT_EQ(first.chunks, 1);
  EXPECT_EQ(first.updated, SenderBackfill::kChunk);
  restart();
  const SenderBackfill::Result rest = SenderBackfill::run(*store, *addresses);
  EXPECT_EQ(rest.updated, 150);
  const DbRows zero = store->dbMultiMessage()->SelectAll(QStringLiteral("select idx from Message where senderMailInt = 0"));
  EXPECT_TRUE(zero.isEmpty()) << zero.size() << " rows still without an id";
  // Each row carries its sender's id, and the records in memory after the restart do too.
  for (const int i : {0, 1, 6, 7, count - 1}) {
    const qint64 expected = addresses->knownSenderId(QStringLiteral("sender%1@example.org").arg(i % 7));
    ASSERT_GT(expected, 0);
    EXPECT_EQ(storedId(old[i]), expected) << i;
    if (const LightModelPtr now = store->index().LightMessageForRowId(old[i]->rowid())) {
      EXPECT_EQ(now->senderMailInt(), expected) << i;
    }
  }
  EXPECT_EQ(SenderBackfill::run(*store, *addresses).updated, 0);  // nothing left to do
}

TEST_F(SenderIdsTest, TheBackfillWaitsWhileTheAccountSyncsAndFinishesAfterIt) {
  const QList<LightModelPtr> old = storeOld(300);
  std::atomic<bool> syncing{true};
  std::atomic<int> asked{0};
  std::atomic<qint64> done{-1};
  addresses->backfillLater(store, [&] {
    ++asked;
    return syncing.load();
  }, [&](qint64 updated) { done = updated; });
  // Looked at the sync twice (once more after its pause) and wrote nothing meanwhile.
  ASSERT_TRUE(waitFor([&] { return asked.load() >= 2; }));
  EXPECT_EQ(done.load(), -1);
  EXPECT_EQ(rowsWithoutId(), 300);
  syncing = false;
  ASSERT_TRUE(waitFor([&] { return done.load() >= 0; }));
  EXPECT_EQ(done.load(), 300);
  EXPECT_EQ(rowsWithoutId(), 0);
  EXPECT_EQ(storedId(old[3]), addresses->knownSenderId(QStringLiteral("sender3@example.org")));
}

// The store opens in a folder the test names, which a child process finds again.
struct SenderBackfillKill : SenderIdsTest {
  void SetUp() override {}
};

TEST_F(SenderBackfillKill, AKillInsideAChunkLosesNoCommittedChunkAndTheNextRunFinishes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QString base = QDir::tempPath() + QStringLiteral("/skylark-backfill-kill-") + QString::fromLocal8Bit(qgetenv("SKYLARK_TEST_PORT_BASE")) +
                       QStringLiteral("-") + QString::number(getuid());
  root = base + QStringLiteral("/account");
  const int count = SenderBackfill::kChunk + 150;
  // The same stored mail, made again identically by the child, which runs this test from its start.
  const auto make = [&] {
    close();
    addresses.reset();
    QDir(base).removeRecursively();
    QDir().mkpath(root);
    open();
    addresses = openAddresses(base + QStringLiteral("/Addresses"));
    (void)storeOld(count);
  };
  make();
  close();
  addresses.reset();
  // The child dies by SIGKILL inside the second chunk's transaction, after the first committed.
  EXPECT_EXIT(
      {
        make();
        int chunks = 0;
        SenderBackfill::Hooks hooks;
        hooks.stop = [&] { return ++chunks > 2; };
        hooks.written = [&](qint64 written) {
          if (chunks == 2 && written == 100) raise(SIGKILL);
        };
        (void)SenderBackfill::run(*store, *addresses, hooks);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  open();
  store->PostLoad(true);
  addresses = openAddresses(base + QStringLiteral("/Addresses"));
  // The first chunk whole, the second absent; each id written is its sender's in the address store.
  EXPECT_EQ(rowsWithoutId(), count - SenderBackfill::kChunk);
  for (const DbRow& row : store->dbMultiMessage()->SelectAll(QStringLiteral("select idx, senderMailInt from Message where senderMailInt != 0 limit 50"))) {
    const qint64 id = row.value(QStringLiteral("senderMailInt")).toLongLong();
    bool known = false;
    for (int s = 0; s < 7; ++s) known = known || addresses->knownSenderId(QStringLiteral("sender%1@example.org").arg(s)) == id;
    EXPECT_TRUE(known) << id;
  }
  // The next run takes up the rows left and finishes.
  EXPECT_EQ(SenderBackfill::run(*store, *addresses).updated, count - SenderBackfill::kChunk);
  EXPECT_EQ(rowsWithoutId(), 0);
  close();
  addresses.reset();
  QDir(base).removeRecursively();
}

}  // namespace
}  // namespace skylark::testing
