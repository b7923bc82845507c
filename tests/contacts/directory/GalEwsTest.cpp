// The global address list against the loopback EWS stand-in with two Exchange accounts, one of
// them 2 s slow: the fast account's rows show first, then both in the accounts' order; a newer
// text cancels the slow request at once; a list added arrives in the store with its members.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "backends/exchange/ews/EwsDirectory.h"
#include "contacts/directory/GalController.h"
#include "contacts/store/AddressStore.h"
#include "model/GroupModel.h"
#include "platform/foundation/MainQueue.h"
#include "EwsDirectoryStandIn.h"
#include "support/FakeEwsServer.h"

using namespace skylark;
using namespace std::chrono_literals;

namespace {

// Runs the controller over real HTTP directories that talk to a local server. Tests fill
// directories themselves before searching, and the account limit is left at its default.
struct GalEwsFixture : ::testing::Test {
  skylark::testing::FakeEws server;
  QTemporaryDir dir;
  std::shared_ptr<http::HttpEngine> engine;
  std::shared_ptr<AddressStore> store;
  QList<std::shared_ptr<ews::ExchangeDirectory>> directories;
  std::shared_ptr<GalController> gal;

  void SetUp() override {
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // server that is not there.
    ASSERT_TRUE(server.start(false)) << "the EWS stand-in did not start";
    engine = http::HttpEngine::create();
    AddressStore::Options o;
    o.folder = dir.path();
    store = AddressStore::open(std::move(o));
    GalController::Ports p;
    p.directories = [this] { return directories; };
    p.store = store;
    gal = GalController::create(std::move(p));
  }
  std::shared_ptr<ews::EwsDirectory> directory(const QString& account, const QString& mode) {
    return skylark::testing::standInDirectory(engine, server, account, mode);
  }
  QStringList shown() const {
    QStringList out;
    for (const auto& row : gal->rows()) out << row.entry.accountMail.section(u'@', 0, 0) + u':' + row.entry.mail();
    return out;
  }
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
    return MainQueue::shared()->pumpUntil(done, bound);
  }
};

TEST_F(GalEwsFixture, TheFastAccountsRowsShowFirstThenBothInTheAccountsOrder) {
  // The slow account is listed first on purpose: its rows arrive last but must end up on top, so
  // order of arrival and order of accounts cannot be confused.
  directories = {directory(QStringLiteral("slow@corp.example.com"), QStringLiteral("slow")),
                 directory(QStringLiteral("fast@partner.example.net"), QStringLiteral("other"))};
  gal->ReloadForSearch(QStringLiteral("da"));
  // Stops at the first rows, while the slow account is still being waited for; the next checks
  // look at that half-finished list.
  ASSERT_TRUE(pumpUntil([&] { return gal->rowCount() > 0; }));
  EXPECT_EQ(shown(), (QStringList{"fast:dana.whitfield@corp.example.com", "fast:dario.brandt@partner.example.net"}));
  EXPECT_EQ(gal->running(), 1);
  ASSERT_TRUE(pumpUntil([&] { return gal->running() == 0; }));
  EXPECT_EQ(shown(), (QStringList{"slow:dana.whitfield@corp.example.com", "slow:daniel.ortega@corp.example.com",
                                  "fast:dana.whitfield@corp.example.com", "fast:dario.brandt@partner.example.net"}));
  EXPECT_EQ(gal->rowAt(0).entry.fullName(), QStringLiteral("Dana Whitfield"));
}

TEST_F(GalEwsFixture, ANewerTextCancelsTheSlowRequestAndOnlyItsOwnRowsShow) {
  // Kept in its own variable, because the test reads its running count after the account has been
  // taken out of directories.
  auto slow = directory(QStringLiteral("slow@corp.example.com"), QStringLiteral("slow"));
  directories = {slow};
  gal->ReloadForSearch(QStringLiteral("da"));
  // The body is on the wire once the stand-in has logged the probe and the sign-in's first leg.
  ASSERT_TRUE(pumpUntil([&] { return server.log().size() >= 2; }));
  // The new search asks only the fast account. The old request must still be cancelled, although
  // its directory is no longer in the list.
  directories = {directory(QStringLiteral("fast@corp.example.com"), QString())};
  QElapsedTimer clock;
  clock.start();
  gal->ReloadForSearch(QStringLiteral("pri"));
  ASSERT_TRUE(pumpUntil([&] { return slow->running() == 0; }, 5s));
  // One second is well under the slow account's 2 s, so a request that simply ran to its end would
  // not pass. The wait above allows 5 s, so such a failure is reported here with its message.
  EXPECT_LT(clock.elapsed(), 1000) << "the slow request was not cancelled";
  ASSERT_TRUE(pumpUntil([&] { return gal->running() == 0; }));
  EXPECT_EQ(shown(), QStringList{"fast:priya.natarajan@corp.example.com"});
}

TEST_F(GalEwsFixture, AListAddedArrivesInTheStoreWithItsMembersAndAnUnexpandableOneEmpty) {
  directories = {directory(QStringLiteral("me@corp.example.com"), QString())};
  gal->ReloadForSearch(QStringLiteral("design"));
  ASSERT_TRUE(pumpUntil([&] { return gal->running() == 0; }));
  ASSERT_EQ(shown(), QStringList{"me:design@corp.example.com"});
  ASSERT_TRUE(gal->rowAt(0).entry.isGroup);
  gal->add(0);
  // Replaces the rows right after the click, so the first list's expansion has to finish without
  // the row it was started from.
  gal->ReloadForSearch(QStringLiteral("broken"));
  ASSERT_TRUE(pumpUntil([&] { return gal->running() == 0 && gal->rowCount() == 1; }));
  gal->add(0);
  // Row 0 is now the broken list, so this waits for the second Add only.
  ASSERT_TRUE(pumpUntil([&] { return gal->rowAt(0).add == GalController::AddState::Hidden; }));
  // The first list has no row left to watch, so its arrival is checked in the store itself.
  ASSERT_TRUE(pumpUntil([&] { return store->GroupForIdxDb(QStringLiteral("design@corp.example.com")) != nullptr; }));
  const GroupPtr design = store->GroupForIdxDb(QStringLiteral("design@corp.example.com"));
  QStringList members;
  for (const AddressPtr& a : *design->addresses()) members << a->mail().value_or(QString());
  EXPECT_EQ(members, (QStringList{"dana.whitfield@corp.example.com", "priya.natarajan@corp.example.com"}));
  const GroupPtr broken = store->GroupForIdxDb(QStringLiteral("broken@corp.example.com"));
  ASSERT_TRUE(broken);
  EXPECT_TRUE(!broken->addresses() || broken->addresses()->isEmpty());
  EXPECT_FALSE(gal->rowAt(0).note.isEmpty());
}

}  // namespace
