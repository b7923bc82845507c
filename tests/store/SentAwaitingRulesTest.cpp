// The sent messages waiting for the outgoing rules: their rows outlive a restart, each is taken
// once, whatever brackets its Message-ID wears, and rows older than a week go; the intake of a
// server's Sent folder hands its new records to the outbox with their details, once, and no
// other folder's.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "MessageStoreFixture.h"
#include "store/DbQuill.h"
#include "store/SentAwaitingRules.h"
#include "store/StoreNeighbours.h"
#include "store/StoreSchema.h"

namespace skylark {
namespace {

std::shared_ptr<DbQuill> openLocal(const QTemporaryDir& dir) {
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  EXPECT_EQ(StoreSchema::InitLocalDb(*db), StoreSchema::kLocalVersion);
  return db;
}

TEST(SentAwaitingRules, ARowOutlivesARestartIsTakenOnceAndAWeekOldOneGoes) {
  QTemporaryDir dir;
  const qint64 now = 1'800'000'000;
  {
    auto db = openLocal(dir);
    SentAwaitingRules rows(db);
    EXPECT_TRUE(rows.note(1, QStringLiteral("<sent.1@example.org>"), now));
    EXPECT_TRUE(rows.note(1, QStringLiteral("sent.1@example.org"), now)) << "the same message again";
    EXPECT_TRUE(rows.note(2, QStringLiteral("sent.1@example.org"), now)) << "another account's own row";
    EXPECT_TRUE(rows.note(1, QStringLiteral("old@example.org"), now - SentAwaitingRules::kKeepSeconds - 1));
    EXPECT_EQ(rows.count(), 3);
    EXPECT_TRUE(db->CloseDb().ok());
  }
  auto db = openLocal(dir);  // the next launch
  SentAwaitingRules rows(db);
  EXPECT_EQ(rows.count(), 3);
  EXPECT_EQ(rows.dropOlderThan(now - SentAwaitingRules::kKeepSeconds), 1);
  struct Case {
    const char* what;
    qint64 account;
    QStringList ids;
    QSet<QString> taken;
  } cases[] = {
      {"another account's copy takes nothing of this one's", 3, {QStringLiteral("sent.1@example.org")}, {}},
      {"the copy, in brackets", 1, {QStringLiteral("<sent.1@example.org>"), QStringLiteral("other@example.org")},
       {QStringLiteral("sent.1@example.org")}},
      {"the same copy again", 1, {QStringLiteral("sent.1@example.org")}, {}},
      {"the dropped one", 1, {QStringLiteral("old@example.org")}, {}},
      {"the second account's", 2, {QStringLiteral("sent.1@example.org")}, {QStringLiteral("sent.1@example.org")}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows.take(c.account, c.ids), c.taken) << c.what;
  EXPECT_EQ(rows.count(), 0);
  EXPECT_TRUE(db->CloseDb().ok());
}

// What the intake handed to the outbox as Sent copies, with whether each had its details.
class RecordingSentOutbox final : public StoreOutbox {
 public:
  LightModelPtr MessagesForMessageId(const QString&, qint64) override { return nullptr; }
  void UpdateLocalAppendedDraftDb(const LightModelPtr&, qint64) override {}
  void UpdateLocalAppendedPostSendDb(const LightModelPtr&, qint64) override {}
  bool UpdateLocalSending(const QList<LightModelPtr>&, qint64) override { return true; }
  QList<LightModelPtr> SentCopiesStored(const QList<LightModelPtr>& records, const FolderPtr& folder, qint64 accId) override {
    for (const LightModelPtr& r : records) {
      const DetailPtr d = r->_realExt();
      handed << QStringLiteral("%1 %2 %3%4").arg(folder->name(), r->messageId()).arg(accId).arg(d ? QString() : QStringLiteral(" bare"));
    }
    return {};
  }
  QStringList handed;
};

using SentIntake = testing::MessageStoreTest;

TEST_F(SentIntake, NewRecordsOfTheServersSentFolderReachTheOutboxOnceWithTheirDetails) {
  auto outbox = std::make_shared<RecordingSentOutbox>();
  MessageStoreSetup setup;
  setup.outbox = outbox;
  restart(setup);
  const FolderPtr sent = folder(QStringLiteral("Sent"), kFolderSentMail);
  ASSERT_TRUE(sent);
  add({message(QStringLiteral("in@example.org"), QStringLiteral("2024-06-03T10:00:00Z"))}, inbox);
  add({message(QStringLiteral("out.1@example.org"), QStringLiteral("2024-06-03T10:01:00Z")),
       message(QStringLiteral("out.2@example.org"), QStringLiteral("2024-06-03T10:02:00Z"))},
      sent);
  // Seen again by a later sync: nothing new, nothing handed.
  add({message(QStringLiteral("out.1@example.org"), QStringLiteral("2024-06-03T10:01:00Z"))}, sent);
  outbox->handed.sort();  // the intake's order is its own
  EXPECT_EQ(outbox->handed, (QStringList{QStringLiteral("Sent out.1@example.org 1"), QStringLiteral("Sent out.2@example.org 1")}));
}

}  // namespace
}  // namespace skylark
