// The Exchange transport against tests/servers/ews_server.py, a loopback stand-in answering as
// the published EWS documents show (NTLMv2, Basic, TLS from the test CA): no Exchange server can
// run here.
#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsChecker.h"
#include "backends/exchange/ews/EwsConnection.h"
#include "platform/mail/TlsVerifier.h"
#include "backends/exchange/ews/EwsNames.h"
#include "platform/net/HttpErrors.h"

#include "EwsFake.h"
#include "support/InstallKeyForTesting.h"
#include "support/ResidentMemory.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace skylark;
using namespace skylark::ews;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture object for each test, so the servers, their request logs and the
// engine start afresh. The exact counts of log lines asserted in the tests rely on that: a server
// or engine kept between tests would bring earlier requests or open connections with it.
class EwsTransportTest : public ::testing::Test {
 protected:
  // A failed ASSERT here stops the test body from running, so the tests can use both servers and
  // the engine without checking them again. The argument of start() decides between TLS (true) and
  // plain HTTP (false).
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(tlsServer.start(true));
    ASSERT_TRUE(plainServer.start(false));
    engine = http::HttpEngine::create();
  }
  // The default policy is made anew at each call, so two transports share nothing learned unless
  // the test passes one policy to both. The engine, in contrast, is the same for all transports of
  // a test, which lets one account's request meet a connection another one opened.
  std::shared_ptr<EwsTransport> transport(const QUrl& url, const QString& password = QStringLiteral("alice-secret"),
                                          std::shared_ptr<EwsAuthPolicy> policy = std::make_shared<EwsAuthPolicy>()) {
    return std::make_shared<EwsTransport>(engine, std::move(policy), aliceAt(url, password));
  }

  // Each server keeps a log of its own, so a test can show that nothing of a kind reached one of
  // them whatever the other received.
  FakeEws tlsServer, plainServer;
  std::shared_ptr<http::HttpEngine> engine;
};

TEST_F(EwsTransportTest, TheCheckSignsInWithNtlmAndSendsTheBodyWithTheLastLegOnly) {
  EwsConnection connection(transport(tlsServer.url()));
  const EwsCheckResult result = connection.checkAccount();
  ASSERT_FALSE(result.error) << result.error.description.toStdString();
  EXPECT_EQ(result.method, QStringLiteral("NTLM"));
  EXPECT_EQ(result.inboxTotal, 42);
  const QStringList log = tlsServer.log();
  ASSERT_EQ(log.size(), 3) << log.join(QLatin1Char('\n')).toStdString();
  // Basic and NTLM are offered on the first request: libcurl asks once without credentials,
  // then runs the NTLM legs; once NTLM is learned, the body goes with the third leg alone.
  EXPECT_TRUE(log[0].contains(QStringLiteral("auth=- -> 401")));
  // The first NTLM leg must carry no body: it will be answered with a challenge, and a body sent
  // with it would have to be sent a second time.
  EXPECT_TRUE(log[1].contains(QStringLiteral("len=0 auth=NTLM-1")));
  EXPECT_TRUE(log[2].contains(QStringLiteral("auth=NTLM-3 user=CORP\\alice op=GetFolder -> 200")));

  // A second connection of the account on a fresh link: the learned method alone.
  auto policy = std::make_shared<EwsAuthPolicy>();
  // This puts the policy in the state a successful NTLM sign-in leaves, without running one, so
  // the next check starts with the method already known.
  policy->accepted(http::kAuthNtlm, http::kAuthNtlm);
  // A new server has an empty log and no connection signed in yet. The check therefore has to run
  // the whole NTLM exchange, and the count below falls from three requests to two, because the
  // opening request without credentials is gone.
  FakeEws fresh;
  ASSERT_TRUE(fresh.start(true));
  EwsConnection second(transport(fresh.url(), QStringLiteral("alice-secret"), policy));
  ASSERT_FALSE(second.checkAccount().error);
  const QStringList legs = fresh.log();
  ASSERT_EQ(legs.size(), 2);
  EXPECT_TRUE(legs[0].contains(QStringLiteral("len=0 auth=NTLM-1")));
  // The body has to travel with the last leg; a length of zero here would mean that the operation
  // itself was never sent.
  EXPECT_FALSE(legs[1].contains(QStringLiteral("len=0")));
}

// Two accounts of one user on one server, each with a policy of its own (nothing learned): NTLM
// signs in connections, and a request sent first without a sign-in must never be answered on a
// connection another password signed in. The same password may ride on it, and says NTLM.
TEST_F(EwsTransportTest, AWrongPasswordIsRefusedBesideAConnectionTheRightOneSignedIn) {
  // The order of the three checks matters: this one leaves a signed-in connection in the shared
  // engine, the wrong password then gets its chance to be answered on it, and the right one comes
  // last.
  EwsConnection signedIn(transport(tlsServer.url()));
  const EwsCheckResult first = signedIn.checkAccount();
  ASSERT_FALSE(first.error) << first.error.description.toStdString();
  EXPECT_EQ(first.method, QStringLiteral("NTLM"));

  EwsConnection wrong(transport(tlsServer.url(), QStringLiteral("not-alices")));
  const EwsCheckResult refused = wrong.checkAccount();
  // If the request had been answered on the other account's connection, the check would have
  // succeeded and the description would be empty; the method in the message then tells how it was
  // answered.
  EXPECT_EQ(refused.error.description, QStringLiteral("The server refused the password")) << "answered with " << refused.method.toStdString();
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("refused")).size(), 1) << tlsServer.log().join(u'\n').toStdString();

  // The right password again, through a policy that has learned nothing either.
  EwsConnection right(transport(tlsServer.url()));
  const EwsCheckResult again = right.checkAccount();
  ASSERT_FALSE(again.error) << again.error.description.toStdString();
  EXPECT_EQ(again.method, QStringLiteral("NTLM"));
  EXPECT_EQ(again.inboxTotal, 42);
  // The wrong password's request never rode on the signed-in connection: every request answered
  // without a sign-in of its own was one of the right password's.
  const QStringList log = tlsServer.log();
  // The first check adds no kept line, as it signs in itself. The last may add one by riding on
  // the open connection, or none if it signs in anew, so both 0 and 1 pass. A second kept line
  // could come only from a request that should have signed in.
  EXPECT_LE(log.filter(QStringLiteral("auth=NTLM-kept")).size(), 1) << log.join(u'\n').toStdString();
}

// The mode given to url() makes the server offer Basic. The same mode on both servers leaves the
// scheme of the address as the difference, so the refusal over HTTP comes from TLS being absent.
TEST_F(EwsTransportTest, BasicGoesOverTlsWhenOfferedAndNeverOverHttp) {
  EwsConnection overTls(transport(tlsServer.url(QStringLiteral("basic"))));
  const EwsCheckResult ok = overTls.checkAccount();
  ASSERT_FALSE(ok.error) << ok.error.description.toStdString();
  EXPECT_EQ(ok.method, QStringLiteral("Basic"));

  EwsConnection overHttp(transport(plainServer.url(QStringLiteral("basic"))));
  const EwsCheckResult refused = overHttp.checkAccount();
  EXPECT_EQ(refused.error.code, http::kAuthentication);
  // An error code alone would not prove that the password stayed at home, since a server could
  // refuse it after reading it. The log shows that no request with a Basic header arrived.
  EXPECT_TRUE(plainServer.log().filter(QStringLiteral("auth=Basic")).isEmpty());
}

TEST_F(EwsTransportTest, ARefusedPasswordIsTriedOnceAcrossConnectionsUntilItChanges) {
  // One policy is handed to all the connections of this test. It is the shared state under test:
  // it remembers the refusal, while the connections themselves come and go.
  auto policy = std::make_shared<EwsAuthPolicy>();
  EwsConnection first(transport(tlsServer.url(), QStringLiteral("wrong"), policy));
  const EwsCheckResult refused = first.checkAccount();
  EXPECT_EQ(refused.error.description, QStringLiteral("The server refused the password"));
  EXPECT_TRUE(refused.error.userInfo.value(QStringLiteral("PasswordRefused")).toBool());

  // The threads only count, and the assertion follows after the join. The counter is atomic
  // because four threads raise it at once.
  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread has its own connection, so the refusal can't come from state kept inside one;
      // it has to come from the policy, which the threads call concurrently.
      EwsConnection c(transport(tlsServer.url(), QStringLiteral("wrong"), policy));
      for (int i = 0; i < 5; ++i)
        if (c.checkAccount().error.userInfo.value(QStringLiteral("PasswordRefused")).toBool()) refusals++;
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with five checks each make 20, and all must report the refusal to their caller
  // although none of them asks the server.
  EXPECT_EQ(refusals.load(), 20);
  // 21 checks have failed by now, yet the server logged one refusal, the one of the first
  // connection. More lines here could lock a real account through repeated failed sign-ins.
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("refused")).size(), 1);

  // A changed password goes out again.
  EwsConnection changed(transport(tlsServer.url(), QStringLiteral("alice-secret"), policy));
  EXPECT_FALSE(changed.checkAccount().error);
}

TEST_F(EwsTransportTest, HundredCallsShareOneConnection) {
  auto t = transport(tlsServer.url());
  EwsConnection connection(t);
  // The outcomes report how many connections each call opened. The sum has to be 1: one for the
  // first call and 0 for the other 99.
  long connections = 0;
  for (int i = 0; i < 100; ++i) {
    const EwsOutcome out = t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false);
    ASSERT_FALSE(out.error) << i << out.error.description.toStdString();
    connections += out.newConnections;
  }
  EXPECT_EQ(connections, 1);
  // Every line of the log must name the first connection. The blank after the number is needed, as
  // without it "conn=10" and "conn=12" would match too. This checks from the server's side what
  // the sum above says from the client's.
  EXPECT_TRUE(tlsServer.log().filter(QStringLiteral("conn=1 ")).size() == tlsServer.log().size());
}

// The terminal of a healthy account stays quiet: a request writes its line only to the request
// log, which is off unless someone turns it on.
QStringList gHeard;
// Qt takes a plain function pointer as message handler, so the lines go to a global list and not
// to a captured one. The category is put in front of the text so that a test can tell which log
// wrote it; it may be null in the context, and becomes empty text then.
void hear(QtMsgType, const QMessageLogContext& context, const QString& text) {
  gHeard << QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category ? context.category : ""), text);
}

TEST_F(EwsTransportTest, AHealthyRequestWritesNothingToTheTerminalUnlessTheRequestLogIsOn) {
  auto t = transport(tlsServer.url());
  // The list is global and outlives a test, so it is emptied before the handler starts to fill it.
  gHeard.clear();
  const QtMessageHandler previous = qInstallMessageHandler(hear);
  const EwsOutcome quiet = t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false);
  QLoggingCategory::setFilterRules(QStringLiteral("skylark.ews.info=true"));
  const EwsOutcome logged = t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false);
  // The rules and the handler belong to the whole process. They are put back before the first
  // assertion, because a failing ASSERT leaves the function at once and later tests would go on
  // writing into the list.
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(previous);
  ASSERT_FALSE(quiet.error) << quiet.error.description.toStdString();
  ASSERT_FALSE(logged.error) << logged.error.description.toStdString();
  // Both requests ran under the handler, so the single line has to come from the second: the quiet
  // one gave 0 and the logged one 1. Any other message sent through Qt's logging meanwhile would
  // fail the test as well.
  ASSERT_EQ(gHeard.size(), 1) << gHeard.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(gHeard.first().startsWith(QStringLiteral("skylark.ews: EWS GetFolder status 200"))) << gHeard.first().toStdString();
}

TEST_F(EwsTransportTest, AMovedEndpointIsReportedAndNothingIsPostedThere) {
  EwsConnection connection(transport(tlsServer.url(QStringLiteral("moved"))));
  const EwsCheckResult r = connection.checkAccount();
  // The new address is handed to the caller as data in the error, apart from the text, so that it
  // can be shown or offered without parsing the description.
  EXPECT_EQ(r.error.userInfo.value(QStringLiteral("Location")).toString(),
            QStringLiteral("https://elsewhere.test/EWS/Exchange.asmx"));
  EXPECT_TRUE(r.error.description.startsWith(QStringLiteral("The server moved the Exchange address to")));
  // One answer with 301 shows that the check neither repeated the request nor looped on the old
  // address.
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("-> 301")).size(), 1);
}

TEST_F(EwsTransportTest, AnAnswerThatIsNotEwsOrHoldsNoInboxFailsTheCheck) {
  for (const QString mode : {QStringLiteral("notews"), QStringLiteral("noinbox")}) {
    EwsConnection connection(transport(tlsServer.url(mode)));
    const EwsCheckResult r = connection.checkAccount();
    // Both answers arrive over a working connection with an accepted sign-in, so the failure has
    // to carry the code for EWS errors and can't be left to the HTTP status.
    EXPECT_EQ(r.error.code, kEwsErrorCode) << mode.toStdString();
  }
}

TEST_F(EwsTransportTest, ServerBusyStartsABackOffThatSendsNothing) {
  auto t = transport(tlsServer.url(QStringLiteral("busy")));
  const EwsOutcome busy = t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false);
  EXPECT_EQ(busy.error.userInfo.value(QStringLiteral("ResponseCode")).toString(), QStringLiteral("ErrorServerBusy"));
  EXPECT_EQ(busy.error.userInfo.value(QStringLiteral("BackOffMs")).toLongLong(), 2000);
  // The count is taken between the two calls. If it is unchanged after the second, that call was
  // answered on the client's side alone.
  const qsizetype sent = tlsServer.log().size();
  const EwsOutcome held = t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false);
  EXPECT_EQ(held.error.userInfo.value(QStringLiteral("ResponseCode")).toString(), QStringLiteral("ErrorServerBusy"));
  // The wait still left is compared with 0 and not with 2000, since some of it has run off by the
  // second call and how much depends on the machine.
  EXPECT_GT(held.error.userInfo.value(QStringLiteral("BackOffMs")).toLongLong(), 0);
  EXPECT_EQ(tlsServer.log().size(), sent);
  // Once the back-off has passed, the call goes out again.
  EXPECT_TRUE(skylark::testing::waitFor(
      [&] { return !t->policy().admit(QStringLiteral("CORP\\alice"), QStringLiteral("alice-secret"), EwsAuthPolicy::Clock::now()); }));
  EXPECT_FALSE(t->post(getFolderEnvelope(QStringLiteral("inbox"), true), false).error);
}

// The checker the root sets: the account's settings, the combined trust, one policy per account.
TEST_F(EwsTransportTest, TheCheckerChecksAnAccountFromItsSettingsAndKeepsItsRefusal) {
  const QString previousCa = TlsVerifier::additionalCaFile();
  // The additional CA file is a setting of the whole process. Without it the checker would not
  // accept the test server's certificate; the earlier value is kept so that it can be set again at
  // the end.
  TlsVerifier::setAdditionalCaFile(skylark::testing::TestServers::get().caFile);
  QTemporaryDir trust;
  EwsChecker checker(engine, trust.path());
  auto account = std::make_shared<AccountModelExchange>();
  auto provider = std::make_shared<ProviderModel>();
  provider->setEndPoint(tlsServer.url().toString());
  provider->setRUser(QStringLiteral("CORP\\alice"));
  provider->setMail(QStringLiteral("alice@corp.test"));
  provider->setRPswd(QStringLiteral("wrong"));
  account->setProvider(provider);
  EXPECT_EQ(checker.CheckAccount(account, 20).description, QStringLiteral("The server refused the password"));
  // The second check with the same password must give the same answer from the policy the checker
  // keeps for the account; the single refused line below shows that it sent nothing.
  EXPECT_EQ(checker.CheckAccount(account, 20).description, QStringLiteral("The server refused the password"));
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("refused")).size(), 1);
  // The password changes on the provider the account already holds, with no call to the checker.
  // The next check succeeds only if the checker reads the settings again each time.
  provider->setRPswd(QStringLiteral("alice-secret"));
  const EwsCheckResult ok = checker.check(account, 20);
  EXPECT_FALSE(ok.error) << ok.error.description.toStdString();
  EXPECT_EQ(ok.method, QStringLiteral("NTLM"));
  EXPECT_EQ(ok.inboxTotal, 42);
  TlsVerifier::setAdditionalCaFile(previousCa);
}

// An Exchange account's connection comes from the maker the root installs (none without it); it
// signs in under the checker's policy for the account, so a password the set-up saw refused is
// not sent again by the connection, and the answer's method and count reach the set-up.
TEST_F(EwsTransportTest, ExchangeAccountsGetConnectionsThatShareTheChecksSignInPolicy) {
  const QString previousCa = TlsVerifier::additionalCaFile();
  TlsVerifier::setAdditionalCaFile(skylark::testing::TestServers::get().caFile);
  QTemporaryDir trust;
  auto checker = std::make_shared<EwsChecker>(engine, trust.path());
  auto account = std::make_shared<AccountModelExchange>();
  auto provider = std::make_shared<ProviderModel>();
  provider->setKeyProvider(kProviderExchange);
  provider->setEndPoint(tlsServer.url().toString());
  provider->setRUser(QStringLiteral("CORP\\alice"));
  provider->setMail(QStringLiteral("alice@corp.test"));
  provider->setRPswd(QStringLiteral("wrong"));
  account->setProvider(provider);
  const InstallKey key = skylark::testing::installKeyForTesting();
  // The maker is static state shared by all accounts, so it is cleared first; otherwise one
  // installed earlier could make the next expectation fail.
  CTCoreAccountBase::setExchangeMaker(key, nullptr);
  EXPECT_FALSE(CTCoreAccountBase::AccountWithAccount(account, 0, 20, QStringLiteral("Main")));
  // The maker lives in static state and can outlast the checker. A weak pointer keeps it from
  // holding the checker alive, and lock() gives create() a null pointer once the checker is gone.
  CTCoreAccountBase::setExchangeMaker(key, [weak = std::weak_ptr<EwsChecker>(checker)](
                                               const std::shared_ptr<AccountModel>& a, const ProviderPtr& p, qint64 idx, qint64 time,
                                               const QString& name) { return CTCoreAccountExchange::create(weak.lock(), a, p, idx, time, name); });
  // The check comes before the connection is used, so that the refusal is already in the policy
  // when the connection asks. The connection then reports the same refusal, and the server's log
  // stays at one refused line.
  EXPECT_EQ(checker->CheckAccount(account, 20).description, QStringLiteral("The server refused the password"));
  const ConnectionPtr connection = CTCoreAccountBase::AccountWithAccount(account, 0, 20, QStringLiteral("Main"));
  ASSERT_TRUE(connection);
  EXPECT_TRUE(connection->isIsExchange());
  EXPECT_EQ(connection->checkAccount().description, QStringLiteral("The server refused the password"));
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("refused")).size(), 1) << tlsServer.log().join(u'\n').toStdString();
  provider->setRPswd(QStringLiteral("alice-secret"));
  ExchangeCheckAnswer answer;
  // The error is the return value and tests as false on success; method and count come back
  // through the pointer.
  EXPECT_FALSE(checker->CheckAccountAnswer(account, 20, &answer));
  EXPECT_EQ(answer.method, QStringLiteral("NTLM"));
  EXPECT_EQ(answer.inboxTotal, 42);
  // A connection made now takes the new password and the learned method.
  const ConnectionPtr again = CTCoreAccountBase::AccountWithAccount(account, 1, 20, QStringLiteral("Main"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->checkAccount()) << again->lastError().description.toStdString();
  // The maker is taken out before the checker goes, so that no later test finds one that refers to
  // a checker already destroyed.
  CTCoreAccountBase::setExchangeMaker(key, nullptr);
  checker.reset();
  EXPECT_FALSE(CTCoreAccountBase::AccountWithAccount(account, 2, 20, QStringLiteral("Main")));
  TlsVerifier::setAdditionalCaFile(previousCa);
}

// A folder of 10,000 items synchronised in pages of 256 until nothing more is to come: every item
// once, each state once, the last state the one to store. A state the server calls invalid is its
// own error; a mail folder keeps only the created items that carry MIME content.
TEST_F(EwsTransportTest, AFolderOfTenThousandItemsSynchronisesInPagesWithNoDuplicate) {
  EwsConnection connection(transport(tlsServer.url()));
  QSet<QString> ids;
  QStringList states;
  QString state;
  int pages = 0;
  qint64 duplicates = 0;
  // The limit of 100 pages ends the loop if moreToSync never turns false; the count of 40 below
  // then fails, where the test would otherwise hang.
  for (bool more = true; more && pages < 100; ++pages) {
    Error error;
    const std::optional<EXSyncFolderItems> page =
        connection.syncFolderItems(QStringLiteral("AAMkBig"), state, 256, false, true, true, &error);
    ASSERT_TRUE(page) << error.description.toStdString();
    EXPECT_LE(page->created.size(), 256);
    for (const EXItem& item : page->created) {
      if (ids.contains(item.idx)) ++duplicates;
      ids.insert(item.idx);
      EXPECT_TRUE(item.dateRcv.has_value()) << item.idx.toStdString();
    }
    // A page has to move the state on. With the same state returned, the next request would ask
    // for the same page again.
    EXPECT_NE(page->syncState, state);
    state = page->syncState;
    states << state;
    more = page->moreToSync;
  }
  // 39 pages of 256 hold 9,984 items, so a 40th brings the remaining 16. A smaller page size
  // reaching the server would raise this number.
  EXPECT_EQ(pages, 40);
  EXPECT_EQ(ids.size(), 10000);
  EXPECT_EQ(duplicates, 0);
  // A set drops repeats, so the sizes differ as soon as one state occurs twice, even when the two
  // are not neighbours, which the comparison inside the loop would miss.
  EXPECT_EQ(QSet<QString>(states.begin(), states.end()).size(), states.size()) << "a state came twice";
  EXPECT_EQ(state, QStringLiteral("page-10000"));
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("op=SyncFolderItems")).size(), 40);
  std::printf("sync log: %d pages of at most 256, %lld items, last state %s, %lld requests\n", pages, qint64(ids.size()),
              qPrintable(state), qint64(tlsServer.log().filter(QStringLiteral("op=SyncFolderItems")).size()));

  Error invalid;
  // A state the server rejects gives no page at all. isInvalidSyncState() lets a caller tell this
  // case from other failures, as the state it has stored is of no further use.
  EXPECT_FALSE(connection.syncFolderItems(QStringLiteral("AAMkBig"), QStringLiteral("bogus"), 256, false, true, true, &invalid));
  EXPECT_TRUE(isInvalidSyncState(invalid)) << invalid.description.toStdString();
  EXPECT_EQ(invalid.userInfo.value(QStringLiteral("ResponseCode")).toString(), QStringLiteral("ErrorInvalidSyncStateData"));

  Error error;
  const auto mail = connection.syncFolderItems(QStringLiteral("AAMkMixed"), QString(), 256, false, false, true, &error);
  ASSERT_TRUE(mail) << error.description.toStdString();
  QStringList kept;
  for (const EXItem& item : mail->created) kept << item.idx;
  // The comparison covers order as well as content: the kept items stay in the order of the
  // answer, with the others dropped from between them.
  EXPECT_EQ(kept, (QStringList{QStringLiteral("mix-message"), QStringLiteral("mix-list"), QStringLiteral("mix-meeting")}));
  ASSERT_EQ(mail->updated.size(), 1);
  EXPECT_EQ(mail->deleted, QStringList{QStringLiteral("mix-gone")});
  // The same folder is read again with the last argument false. Five created items are kept where
  // the mail reading above kept three, so the filter depends on that argument and not on the
  // folder's content.
  const auto contacts = connection.syncFolderItems(QStringLiteral("AAMkMixed"), QString(), 100, false, false, false, &error);
  ASSERT_TRUE(contacts);
  EXPECT_EQ(contacts->created.size(), 5) << "a contacts folder keeps its contacts and tasks";
  EXPECT_FALSE(connection.syncFolderItems(QString(), QString(), 256, false, true, true, &error));
}

// Twenty ids of which two are gone: eighteen items and two "ErrorItemNotFound", in id order.
TEST_F(EwsTransportTest, AGetItemBatchGivesOneOutcomePerIdInOrder) {
  EwsConnection connection(transport(tlsServer.url()));
  QStringList ids;
  // The missing ids stand at positions 4 and 15, inside the list and not at its end, so that an
  // outcome dropped or moved would shift the ones after it and be noticed.
  for (int i = 0; i < 20; ++i) ids << (i == 4 || i == 15 ? QStringLiteral("gone-%1").arg(i) : QStringLiteral("item-%1").arg(i));
  Error error;
  const auto outcomes = connection.getItemsUpdate(ids, true, &error);
  ASSERT_TRUE(outcomes) << error.description.toStdString();
  ASSERT_EQ(outcomes->size(), 20);
  int items = 0, gone = 0;
  for (int i = 0; i < 20; ++i) {
    // Outcomes carry no id when the item is gone, so position is the link between request and
    // answer. Callers can rely on outcome i belonging to ids[i].
    const EwsItemOutcome& o = (*outcomes)[i];
    if (ids[i].startsWith(QLatin1String("gone-"))) {
      EXPECT_TRUE(o.gone()) << i;
      EXPECT_FALSE(o.item) << i;
      ++gone;
      continue;
    }
    ASSERT_TRUE(o.item) << i;
    EXPECT_EQ(o.item->idx, ids[i]);
    EXPECT_EQ(o.item->messageId, ids[i] + QStringLiteral("@corp.example"));
    EXPECT_TRUE(o.item->isStarred());
    ++items;
  }
  EXPECT_EQ(items, 18);
  EXPECT_EQ(gone, 2);
  // An empty list gives an empty result, not a missing one: a missing result stands for failure
  // here.
  const auto none = connection.getItemsUpdate({}, true, &error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isEmpty());
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("op=GetItem")).size(), 1) << "an empty list was sent";
}

TEST_F(EwsTransportTest, TheFolderTreeIsFoundReadAndFollowedThroughTheHierarchysChanges) {
  EwsConnection connection(transport(tlsServer.url()));
  Error error;
  const auto found = connection.findFolders(QStringLiteral("msgfolderroot"), kTraversalDeep, &error);
  ASSERT_TRUE(found) << error.description.toStdString();
  QStringList ids;
  for (const EXFolderModel& f : *found) ids << f.idx;
  EXPECT_EQ(ids, (QStringList{QStringLiteral("AAMkInbox"), QStringLiteral("AAMkSent"), QStringLiteral("AAMkDrafts"),
                              QStringLiteral("AAMkProjects"), QStringLiteral("AAMkCalendar"), QStringLiteral("AAMkContacts")}))
      << "the search folder is left out";
  // The positions 3, 4 and 5 used here are fixed by the list compared above: the projects folder,
  // the calendar and the contacts.
  EXPECT_EQ((*found)[3].parentFolderIdx, QStringLiteral("AAMkInbox"));
  EXPECT_EQ((*found)[4].folderType, 3);
  EXPECT_EQ((*found)[5].folderType, 1);

  // Both folders are asked for in one request, and the answers are matched to the names by
  // position. The log line counted below belongs to this call, as the empty list sends nothing.
  const auto several = connection.getFolders({QStringLiteral("sentitems"), QStringLiteral("drafts")}, &error);
  ASSERT_TRUE(several) << error.description.toStdString();
  ASSERT_EQ(several->size(), 2);
  EXPECT_EQ((*several)[0].displayName, QStringLiteral("Sent Items"));
  EXPECT_EQ((*several)[1].displayName, QStringLiteral("Drafts"));
  const auto none = connection.getFolders({}, &error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isEmpty());
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("op=GetFolder several")).size(), 1) << "an empty list was sent";

  const auto first = connection.syncFolderHierarchy(QString(), &error);
  ASSERT_TRUE(first) << error.description.toStdString();
  EXPECT_EQ(first->syncState, QStringLiteral("h-1"));
  EXPECT_TRUE(first->moreToSync);
  EXPECT_EQ(first->created.size(), 4) << "only plain folders are read";
  // The state of the first answer is passed on unchanged, and the second answer holds just what
  // came after it: one renamed folder and one deleted. The caller repeats this until moreToSync is
  // false.
  const auto next = connection.syncFolderHierarchy(first->syncState, &error);
  ASSERT_TRUE(next) << error.description.toStdString();
  EXPECT_EQ(next->syncState, QStringLiteral("h-2"));
  EXPECT_FALSE(next->moreToSync);
  ASSERT_EQ(next->updated.size(), 1);
  EXPECT_EQ(next->updated[0].displayName, QStringLiteral("Projects 2027"));
  EXPECT_EQ(next->deleted, QStringList{QStringLiteral("AAMkDrafts")});
  Error invalid;
  EXPECT_FALSE(connection.syncFolderHierarchy(QStringLiteral("stale"), &invalid));
  EXPECT_TRUE(isInvalidSyncState(invalid)) << invalid.description.toStdString();
}

TEST_F(EwsTransportTest, NamesResolveListsExpandAndACancelledResolutionNeverAnswers) {
  EwsConnection connection(transport(tlsServer.url()));
  Error error;
  const auto alice = connection.resolveNames(QStringLiteral("ali"), &error);
  ASSERT_TRUE(alice) << error.description.toStdString();
  ASSERT_EQ(alice->size(), 1);
  EXPECT_EQ((*alice)[0].fullName(), QStringLiteral("Alice Smith"));
  EXPECT_EQ((*alice)[0].mail(), QStringLiteral("alice@corp.example"));
  const auto team = connection.resolveNames(QStringLiteral("team"), &error);
  ASSERT_TRUE(team) << error.description.toStdString();
  QHash<QString, bool> groups;  // "team" also finds the Design Team: looked at by address
  for (const EXResolution& r : *team) groups.insert(r.mail(), r.isGroup);
  ASSERT_TRUE(groups.contains(QStringLiteral("team@corp.example")) && groups.contains(QStringLiteral("teamfriends@corp.example")));
  EXPECT_TRUE(groups.value(QStringLiteral("team@corp.example"))) << "a public list";
  EXPECT_FALSE(groups.value(QStringLiteral("teamfriends@corp.example"))) << "a private list is a single address";
  // The list is expanded once by its address and once by its item id, the flag telling which kind
  // the key is. Both must give the same members, and together they make the two requests counted
  // below.
  for (const auto& [key, byAddress] : {std::pair{QStringLiteral("team@corp.example"), true}, {QStringLiteral("AAMkTeam"), false}}) {
    const auto members = connection.expandDl(key, byAddress, &error);
    ASSERT_TRUE(members) << error.description.toStdString();
    ASSERT_EQ(members->size(), 3);
    EXPECT_EQ((*members)[0].mail, QStringLiteral("bob@corp.example"));
    EXPECT_EQ((*members)[2].name, QStringLiteral("Alice Smith"));
  }
  const auto empty = connection.expandDl(QString(), true, &error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isEmpty());
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("op=ExpandDL")).size(), 2) << "an empty address was sent";

  // Cancelled while the stand-in holds the answer: the call ends with the cancellation, no matches.
  std::atomic<bool> ended{false};
  std::optional<QList<EXResolution>> held;
  Error heldError;
  std::thread caller([&] {
    held = connection.resolveNames(QStringLiteral("hold"), &heldError);
    ended = true;
  });
  // The cancellation has to meet a request already on its way. Waiting for the server to log that
  // it holds the answer rules out a cancellation that comes too early and finds nothing to end.
  const bool arrived = skylark::testing::waitFor([&] { return !tlsServer.log().filter(QStringLiteral("held")).isEmpty(); });
  connection.cancelCurrentRequest();
  const bool cancelled = skylark::testing::waitFor([&] { return ended.load(); });
  // The thread is joined before any ASSERT, and the two waits are kept in variables until then. An
  // ASSERT that returned earlier would destroy a thread still joinable, which ends the whole
  // program.
  caller.join();
  ASSERT_TRUE(arrived);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(held);
  EXPECT_EQ(heldError.code, http::kCancelled) << heldError.description.toStdString();
  EXPECT_TRUE(tlsServer.log().filter(QStringLiteral("released")).isEmpty()) << "ended only when the stand-in let go";
  // The cancellation applies to the request that was running; the same connection has to answer
  // the next one as usual.
  const auto again = connection.resolveNames(QStringLiteral("ali"), &error);
  ASSERT_TRUE(again) << error.description.toStdString();
  EXPECT_EQ(again->size(), 1);
}

TEST_F(EwsTransportTest, AttachmentsComeOneRequestEachAndTheFirstFailureEndsTheCall) {
  EwsConnection connection(transport(tlsServer.url()));
  Error error;
  const auto got = connection.getAttachments({QStringLiteral("att-1"), QStringLiteral("empty-2"), QStringLiteral("att-3")}, &error);
  ASSERT_TRUE(got) << error.description.toStdString();
  ASSERT_EQ(got->size(), 3);
  EXPECT_EQ(*(*got)[0].data, QByteArray("content of att-1"));
  // Data that is present but empty is not the same as no data. The test asks for presence first,
  // since a zero-byte attachment must not look like one that failed to load.
  ASSERT_TRUE((*got)[1].data) << "a zero-byte attachment is kept";
  EXPECT_EQ((*got)[1].size, 0);
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("op=GetAttachment")).size(), 3);

  Error failed;
  EXPECT_FALSE(connection.getAttachments({QStringLiteral("att-4"), QStringLiteral("bad-5"), QStringLiteral("att-6")}, &failed));
  EXPECT_EQ(failed.userInfo.value(QStringLiteral("ResponseCode")).toString(), QStringLiteral("ErrorInvalidIdMalformed"));
  // Three requests came from the first call and two from this one, for att-4 and bad-5, which
  // makes 5; att-6 is never asked for. The content of att-4 is not handed out either, as the whole
  // call gives no result.
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("op=GetAttachment")).size(), 5) << "no third request after the failure";
  const auto none = connection.getAttachments({}, &error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->isEmpty());
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("op=GetAttachment")).size(), 5);
}

// The stand-in's large content of `size` bytes: line i is i in 63 digits and a line feed.
QByteArray largeContentDigest(qint64 size) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (qint64 at = 0, i = 0; at < size; at += 64, ++i) {
    const QByteArray line = QByteArray::number(i).rightJustified(63, '0') + '\n';
    hash.addData(QByteArrayView(line).first(qsizetype(std::min<qint64>(64, size - at))));
  }
  return hash.result().toHex();
}

// The file is hashed from the device piece by piece and not read into memory at once. One that
// can't be opened gives an empty digest, which matches no real one, so the comparison fails.
QByteArray fileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex();
}

// The largest resident size seen while `work` runs, above the size before it.
template <typename Work>
qint64 residentGrowth(Work&& work) {
  const qint64 before = skylark::testing::residentBytes();
  std::atomic<bool> done{false};
  std::atomic<qint64> highest{before};
  std::thread sampler([&] {
    while (!done.load()) {
      highest = std::max(highest.load(), skylark::testing::residentBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  work();
  done = true;
  sampler.join();
  return std::max(highest.load(), skylark::testing::residentBytes()) - before;
}

TEST_F(EwsTransportTest, LargeMessagesAndAttachmentsBecomeFilesAsTheyArriveInBoundedMemory) {
  EwsConnection connection(transport(tlsServer.url()));
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  connection.setContentDirectory(folder.path());
  constexpr qint64 kHundredMb = 100ll * 1024 * 1024;
  // The expected digest is worked out before the measured calls, so its own memory does not count
  // towards the growth.
  const QByteArray expected = largeContentDigest(kHundredMb);

  Error error;
  std::optional<QList<EwsItemOutcome>> items;
  const qint64 itemGrowth = residentGrowth([&] { items = connection.getItemsMimeStreamed({QStringLiteral("huge-%1").arg(kHundredMb)}, &error); });
  ASSERT_TRUE(items) << error.description.toStdString();
  ASSERT_EQ(items->size(), 1);
  ASSERT_TRUE((*items)[0].item);
  const EXItem& item = *(*items)[0].item;
  ASSERT_TRUE(item.mimeFile) << "a 100 MB message is a file";
  EXPECT_TRUE(item.mimeContent.isEmpty());
  EXPECT_EQ(item.mimeFile->size(), kHundredMb);
  EXPECT_EQ(fileDigest(item.mimeFile->path()), expected);
  EXPECT_TRUE(item.isRead) << "the fields after the content are read too";
  // The limit lies far below the content's 100 MiB, and its Base64 text is about a third larger
  // still. Holding either of them whole at any moment would exceed it.
  EXPECT_LE(itemGrowth, 24ll * 1024 * 1024) << "resident growth " << itemGrowth;
  // The path is copied first, because item refers into items and is no longer valid after the
  // reset.
  const QString itemPath = item.mimeFile->path();
  items.reset();
  EXPECT_FALSE(QFileInfo::exists(itemPath)) << "the file goes with the last copy of its record";

  std::optional<QList<EXAttachment>> attachments;
  const qint64 attachmentGrowth =
      residentGrowth([&] { attachments = connection.getAttachments({QStringLiteral("huge-%1").arg(kHundredMb)}, &error); });
  ASSERT_TRUE(attachments) << error.description.toStdString();
  ASSERT_EQ(attachments->size(), 1);
  ASSERT_TRUE((*attachments)[0].file);
  // Content comes either as data or as a file, never as both, so a caller has to look at both
  // members.
  EXPECT_FALSE((*attachments)[0].data);
  EXPECT_EQ((*attachments)[0].size, kHundredMb);
  EXPECT_EQ(fileDigest((*attachments)[0].file->path()), expected);
  EXPECT_LE(attachmentGrowth, 24ll * 1024 * 1024) << "resident growth " << attachmentGrowth;
  attachments.reset();
  EXPECT_TRUE(QDir(folder.path()).isEmpty());

  // At most 1 MiB stays in memory; one byte more is a file.
  for (const qint64 size : {qint64(1) << 20, (qint64(1) << 20) + 1}) {
    const auto small = connection.getItemsMimeStreamed({QStringLiteral("huge-%1").arg(size)}, &error);
    ASSERT_TRUE(small && (*small)[0].item) << error.description.toStdString();
    const EXItem& got = *(*small)[0].item;
    EXPECT_EQ(bool(got.mimeFile), size > (qint64(1) << 20)) << size;
    if (!got.mimeFile) {
      EXPECT_EQ(got.mimeContent.size(), size);
      EXPECT_EQ(QCryptographicHash::hash(got.mimeContent, QCryptographicHash::Sha256).toHex(), largeContentDigest(size));
    } else {
      EXPECT_EQ(fileDigest(got.mimeFile->path()), largeContentDigest(size));
    }
  }
  // The record of each round is destroyed at the end of the loop body, and the file of the larger
  // one goes with it.
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(EwsTransportTest, AContentCutShortOrNotBase64IsAnErrorAndLeavesNoFile) {
  EwsConnection connection(transport(tlsServer.url()));
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  connection.setContentDirectory(folder.path());
  // 8 MiB is well above the 1 MiB that stays in memory, so these contents belong to the kind
  // written to a file, and a failure partway has something to remove.
  const qint64 size = 8ll * 1024 * 1024;
  for (const QString kind : {QStringLiteral("cut"), QStringLiteral("notb64")}) {
    const QString id = QStringLiteral("%1-%2").arg(kind).arg(size);
    Error itemError, attachmentError;
    // A broken content gives no result at all, so a caller can't take the part that did arrive for
    // the whole; the error must be set as well.
    EXPECT_FALSE(connection.getItemsMimeStreamed({id}, &itemError)) << kind.toStdString();
    EXPECT_TRUE(itemError) << kind.toStdString();
    EXPECT_FALSE(connection.getAttachments({id}, &attachmentError)) << kind.toStdString();
    EXPECT_TRUE(attachmentError) << kind.toStdString();
    if (kind == QLatin1String("notb64"))
      EXPECT_EQ(attachmentError.userInfo.value(QStringLiteral("reason")).toString(), QStringLiteral("the content is not Base64"));
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << kind.toStdString() << ": a file was left";
  }
  // The message and the attachment were each cut once, which makes 2. This confirms that the
  // errors above came from answers that really broke off, and that neither request was repeated.
  EXPECT_EQ(tlsServer.log().filter(QStringLiteral("cut cut-")).size(), 2) << "the stand-in cut both answers";
  // The connection is usable after both.
  Error error;
  const auto again = connection.getAttachments({QStringLiteral("att-1")}, &error);
  ASSERT_TRUE(again) << error.description.toStdString();
  EXPECT_EQ(*(*again)[0].data, QByteArray("content of att-1"));
}

}  // namespace
