// A POP account against the scriptable server of tests/servers: servers without UIDL, with ids
// left out or shared, refusing DELE or QUIT, dropping the link during a download, and a message
// that never comes, which is parked after three passes.
#include <gtest/gtest.h>

#include "PopTestSupport.h"

namespace skylark {
namespace {

using poptest::PopFixture;
using poptest::PopServer;

struct IdentityCase {
  const char* name;
  QStringList switches;
  int messages;
};

class PopIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Without a usable UIDL the header tells the messages apart: each stored once over three passes.
TEST_P(PopIdentity, EachMessageStoredOnceOverThreePasses) {
  const IdentityCase c = GetParam();
  PopServer server;
  server.fill(c.messages);
  ASSERT_TRUE(server.start(c.switches));
  PopFixture f;
  ASSERT_TRUE(f.open(server.provider()));
  int downloaded = 0;
  for (int pass = 0; pass < 3; ++pass) {
    const PopPassReport r = f.account->UpdatePop();
    ASSERT_TRUE(r.error.ok()) << r.error.description.toStdString();
    downloaded += r.downloaded;
  }
  EXPECT_EQ(downloaded, c.messages);
  EXPECT_EQ(f.inbox()->Messages().size(), c.messages);
  EXPECT_EQ(server.commands("RETR"), c.messages);
  EXPECT_EQ(f.ledger().size(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, PopIdentity,
    ::testing::Values(IdentityCase{"no_uidl", {QStringLiteral("--no-uidl")}, 20},
                      IdentityCase{"uidl_lines_without_ids", {QStringLiteral("--empty-uidl")}, 6},
                      IdentityCase{"ids_shared_by_two", {QStringLiteral("--repeat-uidl"), QStringLiteral("2")}, 6}),
    [](const ::testing::TestParamInfo<IdentityCase>& i) { return std::string(i.param.name); });

struct RefusalCase {
  const char* name;
  const char* refusal;
};

class PopRefusedDeletion : public ::testing::TestWithParam<RefusalCase> {};

// Deleted for good here while the server refuses: the tombstones stay, nothing comes back, and
// the server copies go once the server lets them.
TEST_P(PopRefusedDeletion, KeepsTheTombstonesAndBringsNothingBack) {
  PopServer server;
  server.fill(5);
  ASSERT_TRUE(server.start({}));
  PopFixture f;
  ASSERT_TRUE(f.open(server.provider()));
  ASSERT_EQ(f.account->UpdatePop().downloaded, 5);
  const QList<LightModelPtr> two = f.inbox()->Messages().mid(0, 2);
  const QStringList ids{two.first()->messageId(), two.last()->messageId()};
  f.deleteForGood(two);
  ASSERT_EQ(f.inbox()->Messages().size(), 3);

  ASSERT_TRUE(server.start({QString::fromLatin1(GetParam().refusal)}));
  f.account->provider()->setRPort(server.port);
  for (int pass = 0; pass < 3; ++pass) {
    const PopPassReport r = f.account->UpdatePop();
    EXPECT_TRUE(r.error) << pass;  // the refusal is the pass's answer
    EXPECT_EQ(r.downloaded, 0);
    EXPECT_EQ(r.deleted, 0);
  }
  EXPECT_EQ(server.left(), 5);
  EXPECT_EQ(f.inbox()->Messages().size(), 3);
  for (const QString& id : ids) EXPECT_EQ(f.ledger().value(id).state, PopLedgerRow::Tombstone) << id.toStdString();

  ASSERT_TRUE(server.start({}));
  f.account->provider()->setRPort(server.port);
  const PopPassReport r = f.account->UpdatePop();
  EXPECT_TRUE(r.error.ok());
  EXPECT_EQ(r.deleted, 2);
  EXPECT_EQ(server.left(), 3);
  for (const QString& id : ids) EXPECT_EQ(f.ledger().value(id).state, PopLedgerRow::ServerGone);
}

INSTANTIATE_TEST_SUITE_P(Servers, PopRefusedDeletion,
                         ::testing::Values(RefusalCase{"dele", "--refuse-dele"}, RefusalCase{"quit", "--refuse-quit"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST(PopHostileServer, ALinkDroppedAfterTheFifthRetrEndsThePassAndTheNextGoesOn) {
  PopServer server;
  server.fill(12);
  ASSERT_TRUE(server.start({QStringLiteral("--drop-after-retr"), QStringLiteral("5")}));
  PopFixture f;
  ASSERT_TRUE(f.open(server.provider()));
  const PopPassReport first = f.account->UpdatePop();
  EXPECT_TRUE(first.error);
  EXPECT_EQ(first.downloaded, 5);
  EXPECT_TRUE(QDir(f.account->files()->stagingFolder()).entryList(QDir::Files).isEmpty());
  const PopPassReport second = f.account->UpdatePop();
  EXPECT_EQ(second.downloaded, 5);
  const PopPassReport third = f.account->UpdatePop();
  EXPECT_EQ(third.downloaded, 2);
  EXPECT_EQ(f.inbox()->Messages().size(), 12);
}

TEST(PopHostileServer, AMessageThatFailsThreePassesIsParkedAndTheOthersStored) {
  PopServer server;
  server.fill(30);
  ASSERT_TRUE(server.start({QStringLiteral("--break-retr"), QStringLiteral("m0025.eml")}));
  PopFixture f;
  ASSERT_TRUE(f.open(server.provider()));
  PopPassReport r;
  for (int pass = 0; pass < 3; ++pass) r = f.account->UpdatePop();
  EXPECT_EQ(f.inbox()->Messages().size(), 29);
  EXPECT_EQ(r.parked, 1);
  EXPECT_NE(f.account->errorText().indexOf(QStringLiteral("1 message could not be downloaded")), -1)
      << f.account->errorText().toStdString();
  // Parked: the next check does not ask for it, and ends.
  const int asked = server.commands("RETR");
  const PopPassReport after = f.account->UpdatePop();
  EXPECT_TRUE(after.error.ok());
  EXPECT_EQ(after.downloaded, 0);
  EXPECT_EQ(server.commands("RETR"), asked);
}

// Rows of ids the server no longer lists are marked at the first pass that misses them, keep
// their mark while away, lose it when listed again, and go after thirty days away.
TEST(PopHostileServer, ARowWhoseIdLeftTheServerIsDroppedAfterThirtyDaysAway) {
  PopServer server;
  server.fill(4);
  ASSERT_TRUE(server.start({}));
  PopFixture f;
  ASSERT_TRUE(f.open(server.provider()));
  ASSERT_EQ(f.account->UpdatePop().downloaded, 4);
  const QString back = QStringLiteral("u-m0001.eml"), away = QStringLiteral("u-m0002.eml"), recent = QStringLiteral("u-m0003.eml");
  QByteArray first;
  {
    QFile one(server.drop.filePath(QStringLiteral("m0001.eml")));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    first = one.readAll();
  }
  for (const char* name : {"m0001.eml", "m0002.eml", "m0003.eml"}) ASSERT_TRUE(QFile::remove(server.drop.filePath(QString::fromLatin1(name))));
  ASSERT_TRUE(f.account->UpdatePop().error.ok());
  QHash<QString, PopLedgerRow> rows = f.ledger();
  for (const QString& id : {back, away, recent}) EXPECT_GT(rows.value(id).goneSince, 0) << id.toStdString();
  EXPECT_EQ(rows.value(QStringLiteral("u-m0004.eml")).goneSince, 0);

  // Two of them away for a month, one away for a day; the first comes back to the listing.
  ASSERT_TRUE(f.sql(QStringLiteral("update PopUidl set goneSince = goneSince - 31 * 86400 where uidl in ('u-m0001.eml', 'u-m0002.eml')")));
  ASSERT_TRUE(f.sql(QStringLiteral("update PopUidl set goneSince = goneSince - 86400 where uidl = 'u-m0003.eml'")));
  {
    QFile one(server.drop.filePath(QStringLiteral("m0001.eml")));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.write(first);
  }
  const PopPassReport r = f.account->UpdatePop();
  ASSERT_TRUE(r.error.ok()) << r.error.description.toStdString();
  EXPECT_EQ(r.downloaded, 0);
  rows = f.ledger();
  EXPECT_FALSE(rows.contains(away));
  ASSERT_TRUE(rows.contains(back));
  EXPECT_EQ(rows.value(back).goneSince, 0);
  ASSERT_TRUE(rows.contains(recent));
  EXPECT_GT(rows.value(recent).goneSince, 0);
  // The messages themselves stay here.
  EXPECT_EQ(f.inbox()->Messages().size(), 4);
}

// A stored message whose file a kill or the disk took: found by the check after a pass that did
// not end, its bytes come again by its id, its record and its ledger row (first sight) stay.
TEST(PopHostileServer, AStoredMessageWhoseFileIsLostIsFetchedAgainAndKeepsItsFirstSight) {
  PopServer server;
  server.fill(5);
  ASSERT_TRUE(server.start({}));
  PopFixture f;
  ASSERT_TRUE(f.open(server.provider()));
  ASSERT_EQ(f.account->UpdatePop().downloaded, 5);
  const LightModelPtr lost = f.inbox()->Messages().first();
  const qint64 rowid = lost->rowid();
  const QString id = lost->messageId();
  const auto bytes = f.account->files()->GetRfcLm(*lost);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(f.sql(QStringLiteral("update PopUidl set firstSeen = 1000")));
  ASSERT_TRUE(QFile::remove(f.account->files()->emlPath(rowid)));
  f.account->files()->setDirty(true);  // as a pass that never ended leaves it
  ASSERT_TRUE(f.reopen());
  const int asked = server.commands("RETR");

  const PopPassReport r = f.account->UpdatePop();
  ASSERT_TRUE(r.error.ok()) << r.error.description.toStdString();
  EXPECT_EQ(r.refetched, 1);
  EXPECT_EQ(r.downloaded, 0);
  EXPECT_EQ(server.commands("RETR"), asked + 1);
  EXPECT_EQ(f.inbox()->Messages().size(), 5);
  const LightModelPtr again = f.account->LightMessageForRowId(rowid);
  ASSERT_TRUE(again);
  EXPECT_EQ(f.account->files()->GetRfcLm(*again), bytes);
  EXPECT_EQ(f.ledger().value(id).firstSeen, 1000);
  EXPECT_EQ(f.ledger().value(id).rowid, rowid);
  // Fetched once: the next check asks for nothing.
  EXPECT_EQ(f.account->UpdatePop().refetched, 0);
  EXPECT_EQ(server.commands("RETR"), asked + 1);
}

// A server that takes its time making a series of deletions final: the pass waits for the
// answer to QUIT, as for a final reply, and records the server copies gone.
TEST(PopHostileServer, AQuitThatTakesAWhileToMakeTheDeletionsFinalIsWaitedFor) {
  PopServer server;
  server.fill(4);
  ASSERT_TRUE(server.start({QStringLiteral("--slow-quit-ms"), QStringLiteral("3000")}));
  PopFixture f;
  ASSERT_TRUE(f.open(server.provider()));
  ASSERT_EQ(f.account->UpdatePop().downloaded, 4);
  ASSERT_TRUE(f.sql(QStringLiteral("update PopUidl set firstSeen = firstSeen - 3 * 86400")));
  f.account->updateSettings([](AccountSettings& s) { s.popDeleteTime = 1; });
  const PopPassReport r = f.account->UpdatePop();
  EXPECT_TRUE(r.error.ok()) << r.error.description.toStdString();
  EXPECT_EQ(r.deleted, 4);
  EXPECT_EQ(server.left(), 0);
  for (const PopLedgerRow& row : f.ledger()) EXPECT_EQ(row.state, PopLedgerRow::ServerGone) << row.uidl.toStdString();
  EXPECT_EQ(f.inbox()->Messages().size(), 4);
}

}  // namespace
}  // namespace skylark
