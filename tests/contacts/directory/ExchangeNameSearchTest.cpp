// The composer's Exchange name search against the loopback EWS stand-in: the text resolved on
// each account, the answers merged once per address in the accounts' order, and a newer text
// ending the search before it (whose request is cut at once).
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <optional>

#include "backends/exchange/ews/EwsDirectory.h"
#include "contacts/directory/ExchangeNameSearch.h"
#include "platform/foundation/MainQueue.h"
#include "EwsDirectoryStandIn.h"
#include "support/FakeEwsServer.h"

using namespace skylark;
using namespace std::chrono_literals;

namespace {

// Runs the name search against a local EWS server, through directories that share one HTTP engine.
// A test fills `directories`, starts a search and pumps the main queue until its callback has
// stored an answer. The server's log shows how many requests really went out. `names` is declared
// last and so destroyed first, before the list its closure reads.
struct ExchangeNameSearchFixture : ::testing::Test {
  skylark::testing::FakeEws server;
  std::shared_ptr<http::HttpEngine> engine;
  QList<std::shared_ptr<ews::ExchangeDirectory>> directories;
  std::shared_ptr<ExchangeNameSearch> names;

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no search runs against a server
    // that never started.
    ASSERT_TRUE(server.start(false)) << "the EWS stand-in did not start";
    engine = http::HttpEngine::create();
    // The closure reads `directories` when it is called, so a test may fill the list after SetUp.
    names = std::make_shared<ExchangeNameSearch>([this] { return directories; });
  }
  std::shared_ptr<ews::EwsDirectory> directory(const QString& account, const QString& mode) {
    return skylark::testing::standInDirectory(engine, server, account, mode);
  }
  static QStringList mails(const QList<DirectoryPerson>& persons) {
    QStringList out;
    // Name and mail are joined into one string so that a single comparison covers both.
    for (const DirectoryPerson& p : persons) out << p.name + QStringLiteral(" <") + p.mail + u'>';
    return out;
  }
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
    return MainQueue::shared()->pumpUntil(done, bound);
  }
};

TEST_F(ExchangeNameSearchFixture, TypedTextListsTheDirectorysUsersOncePerAddressInTheAccountsOrder) {
  directories = {directory(QStringLiteral("alice@corp.example"), QString()), directory(QStringLiteral("other@partner.example.net"), QStringLiteral("other"))};
  // The optional tells "no answer yet" from "answered with nobody".
  std::optional<QList<DirectoryPerson>> found;
  names->search(QStringLiteral("use"), [&](QList<DirectoryPerson> persons) { found = std::move(persons); });
  ASSERT_TRUE(pumpUntil([&] { return found.has_value(); }));
  EXPECT_EQ(mails(*found), (QStringList{"User 01 <user01@corp.example>", "User 02 <user02@corp.example>", "User 03 <user03@corp.example>"}));
  EXPECT_EQ(names->running(), 0);
  EXPECT_EQ(server.log().filter(QStringLiteral("op=ResolveNames")).size(), 2) << "each account asked once";

  // Both accounts know Dana: one row, the first account's.
  found.reset();
  names->search(QStringLiteral("da"), [&](QList<DirectoryPerson> persons) { found = std::move(persons); });
  ASSERT_TRUE(pumpUntil([&] { return found.has_value(); }));
  EXPECT_EQ(mails(*found), (QStringList{"Dana Whitfield <dana.whitfield@corp.example.com>", "Daniel Ortega <daniel.ortega@corp.example.com>",
                                        "Dario Brandt <dario.brandt@partner.example.net>"}));

  // No text, no request.
  const qsizetype asked = server.log().filter(QStringLiteral("op=ResolveNames")).size();
  found.reset();
  names->search(QStringLiteral("  "), [&](QList<DirectoryPerson> persons) { found = std::move(persons); });
  // Blank text is answered with an empty list before search returns, so nothing is pumped here.
  EXPECT_TRUE(found && found->isEmpty());
  EXPECT_EQ(server.log().filter(QStringLiteral("op=ResolveNames")).size(), asked);
}

TEST_F(ExchangeNameSearchFixture, ANewerTextEndsTheWaitingSearchAtOnceAndOnlyItsOwnAnswerComes) {
  // The stand-in holds a resolution of "hold" unanswered for half a minute.
  auto held = directory(QStringLiteral("alice@corp.example"), QString());
  directories = {held};
  std::optional<QList<DirectoryPerson>> first, second;
  names->search(QStringLiteral("hold"), [&](QList<DirectoryPerson> persons) { first = std::move(persons); });
  // Waits until the server reports the request as held; otherwise the newer text might arrive
  // before there was a request to end.
  ASSERT_TRUE(pumpUntil([&] { return !server.log().filter(QStringLiteral("op=ResolveNames held")).isEmpty(); }));
  EXPECT_EQ(held->running(), 1);
  QElapsedTimer clock;
  clock.start();
  names->search(QStringLiteral("pri"), [&](QList<DirectoryPerson> persons) { second = std::move(persons); });
  // The replaced search still calls back, with an empty list, so both answers are awaited. The
  // bounds of 10 and 5 seconds lie well under the half minute of the hold, so simply waiting it
  // out cannot pass.
  ASSERT_TRUE(pumpUntil([&] { return held->running() == 0 && first.has_value() && second.has_value(); }, 10s));
  EXPECT_LT(clock.elapsed(), 5000) << "the held request was not ended";
  EXPECT_TRUE(first->isEmpty()) << "the ended search found " << mails(*first).join(u',').toStdString();
  EXPECT_EQ(mails(*second), QStringList{"Priya Natarajan <priya.natarajan@corp.example.com>"});
  EXPECT_EQ(names->running(), 0);
}

}  // namespace
