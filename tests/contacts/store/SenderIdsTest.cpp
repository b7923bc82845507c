// Sender ids over a real account store: the intake gives each new message its sender's id in the
// same chunk, and the back-fill gives the messages stored before (id 0) theirs, in chunks that a
// restart takes up where an interrupted run stopped.
#include "../../store/MessageStoreFixture.h"

#include "contacts/store/AddressStore.h"
#include "contacts/store/SenderBackfill.h"

namespace skylark::testing {
namespace {

struct SenderIdsTest : MessageStoreTest {
  QTemporaryDir addressDir;
  std::shared_ptr<AddressStore> addresses = [this] {
    AddressStore::Options o;
    o.folder = addressDir.path();
    auto s = AddressStore::open(std::move(o));
    s->flush();
    return s;
  }();
  qint64 storedId(const LightModelPtr& m) { return messageColumn(m->rowid(), QStringLiteral("senderMailInt")).toLongLong(); }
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
  QList<LightModelPtr> old;
  const int count = SenderBackfill::kChunk + 150;
  for (int i = 0; i < count; ++i)
    old << message(QStringLiteral("<old%1@x>").arg(i), QStringLiteral("2023-05-01T10:00:00Z"), QStringLiteral("Old %1").arg(i), {}, {},
                   QStringLiteral("sender%1@example.org").arg(i % 7), i + 1);
  add(old);
  ASSERT_EQ(storedId(old.first()), 0);
  // Interrupted after its first chunk, as a quit or a kill would leave it.
  int chunks = 0;
  const SenderBackfill::Result first = SenderBackfill::run(*store, *addresses, [&] { return chunks++ >= 1; });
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

}  // namespace
}  // namespace skylark::testing
