// Autodiscover: the answers it reads (tables), and the walk against the Exchange stand-in's
// Autodiscover mode with made-up domains on loopback, SRV records from dnsmasq.
#include "accounts/Dns.h"
#include "backends/exchange/ews/Autodiscover.h"
#include "backends/exchange/ews/AutodiscoverAnswer.h"
#include "platform/net/HttpErrors.h"

#include "AutodiscoverFake.h"
#include "support/RequirePeer.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace skylark;
using namespace skylark::ews;
using namespace std::chrono_literals;

namespace {

// Puts markup into the one Account element of an otherwise fixed response document. The argument
// goes in raw, so a caller hands over finished XML such as the output of protocol(), one or
// several joined, or an Action element.
QString pox(const QString& account) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><Autodiscover "
             "xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/responseschema/2006\"><Response "
             "xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a\"><Account>"
             "<AccountType>email</AccountType>%1</Account></Response></Autodiscover>")
      .arg(account);
}
// Builds one Protocol block for pox(). Both values are filled in by one arg call, so a percent
// sign inside the address is not taken for a placeholder. Server stays mail.corp.test even when
// the address names another host, so an expected internal.corp.test can only have come from
// EwsUrl.
QString protocol(const QString& type, const QString& url) {
  return QStringLiteral("<Protocol><Type>%1</Type><Server>mail.corp.test</Server><EwsUrl>%2</EwsUrl></Protocol>").arg(type, url);
}

// The table fixes how an address is chosen. EXPR wins over EXCH even where EXCH stands first in
// the body, so document order does not decide. An EXPR address that is not https is passed over
// and not fatal: with http EXPR and https EXCH the result is the EXCH address. Empty and relative
// addresses count as none.
TEST(AutodiscoverAnswers, TheEwsAddressIsTheExternalOneAndOnlyAbsoluteHttps) {
  const QString expr = QStringLiteral("https://mail.corp.test/EWS/Exchange.asmx");
  const QString exch = QStringLiteral("https://internal.corp.test/EWS/Exchange.asmx");
  struct Case {
    const char* name;
    QString body;
    std::optional<QString> url;
  } cases[] = {
      {"EXPR and EXCH", pox(protocol("EXCH", exch) + protocol("EXPR", expr)), expr},
      {"only EXCH", pox(protocol("EXCH", exch)), exch},
      {"empty EwsUrl", pox(protocol("EXPR", QString())), std::nullopt},
      {"relative EwsUrl", pox(protocol("EXPR", QStringLiteral("/EWS/Exchange.asmx"))), std::nullopt},
      {"http EwsUrl", pox(protocol("EXPR", QStringLiteral("http://mail.corp.test/EWS/Exchange.asmx"))), std::nullopt},
      {"http EXPR, https EXCH", pox(protocol("EXPR", QStringLiteral("http://mail.corp.test/EWS")) + protocol("EXCH", exch)), exch},
      {"no protocol", pox(QStringLiteral("<Action>settings</Action>")), std::nullopt},
      {"not XML", QStringLiteral("<html><body>Sign in</body>"), std::nullopt},
      {"another document", QStringLiteral("<html><body>Hello</body></html>"), std::nullopt},
  };
  // Reading and choosing are tested as one chain, so a body that cannot be parsed must also come
  // out as "no address" and not as a crash or an empty string.
  for (const Case& c : cases) {
    // Declared inside the loop, so a reason left by an earlier row cannot satisfy the check of a
    // later one.
    QString why;
    EXPECT_EQ(ewsUrlOf(readAutodiscoverAnswer(c.body.toUtf8()), &why), c.url) << c.name;
    // A row without an address must also say why; the walk's report to the user is made of such
    // reasons.
    if (!c.url) EXPECT_FALSE(why.isEmpty()) << c.name;
  }

  // A redirect is a valid answer, not an error: the reader only reports the action and its target,
  // and following it is left to the caller.
  const AutodiscoverAnswer addr =
      readAutodiscoverAnswer(pox(QStringLiteral("<Action>redirectAddr</Action><RedirectAddr>alice@corp2.test</RedirectAddr>")).toUtf8());
  EXPECT_FALSE(addr.error);
  EXPECT_EQ(addr.action, QStringLiteral("redirectAddr"));
  EXPECT_EQ(addr.redirectAddr, QStringLiteral("alice@corp2.test"));
  const AutodiscoverAnswer url = readAutodiscoverAnswer(
      pox(QStringLiteral("<Action>redirectUrl</Action><RedirectUrl>https://other.test/autodiscover/autodiscover.xml</RedirectUrl>")).toUtf8());
  EXPECT_EQ(url.action, QStringLiteral("redirectUrl"));
  EXPECT_EQ(url.redirectUrl, QStringLiteral("https://other.test/autodiscover/autodiscover.xml"));
  // The error belongs to the parse result itself here, before any address is looked for.
  EXPECT_TRUE(readAutodiscoverAnswer("not xml at all").error);
}

// Checks the pieces the walk is built from: the request body, the order of the candidates and the
// test of whether a host belongs to the domain.
TEST(AutodiscoverAnswers, TheRequestAndTheCandidates) {
  const QByteArray request = autodiscoverRequest(QStringLiteral("a<b@corp.test"));
  // The mail address is user input inside XML, so its "<" has to arrive as an entity; unescaped,
  // it would open a tag and break the request.
  EXPECT_TRUE(request.contains("<EMailAddress>a&lt;b@corp.test</EMailAddress>"));
  EXPECT_TRUE(request.contains("<AcceptableResponseSchema>http://schemas.microsoft.com/exchange/autodiscover/outlook/responseschema/2006a"));
  EXPECT_TRUE(request.contains("xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/outlook/requestschema/2006\""));
  // The order matters: both https addresses come before the plain http one, so the unencrypted
  // request is made only after they have failed to settle the search.
  const QList<QUrl> c = autodiscoverCandidates(QStringLiteral("corp.test"));
  ASSERT_EQ(c.size(), 3);
  EXPECT_EQ(c[0].toString(), QStringLiteral("https://corp.test/autodiscover/autodiscover.xml"));
  EXPECT_EQ(c[1].toString(), QStringLiteral("https://autodiscover.corp.test/autodiscover/autodiscover.xml"));
  EXPECT_EQ(c[2].toString(), QStringLiteral("http://autodiscover.corp.test/autodiscover/autodiscover.xml"));
  // The comparison ignores case and works on whole labels. "evilcorp.test" ends in the same
  // letters as "corp.test" but has no dot before them, and "corp.test.other.test" merely begins
  // with the domain; a plain suffix or substring test would let one of them through.
  EXPECT_TRUE(hostInDomain(QStringLiteral("Mail.Corp.test"), QStringLiteral("corp.test")));
  EXPECT_FALSE(hostInDomain(QStringLiteral("evilcorp.test"), QStringLiteral("corp.test")));
  EXPECT_FALSE(hostInDomain(QStringLiteral("corp.test.other.test"), QStringLiteral("corp.test")));
}

// Used in two spellings: a route key is host, space, path, while a search in the fake's log joins
// host and path without the space.
const QString kPath = QStringLiteral("/autodiscover/autodiscover.xml");
const QString kEws = QStringLiteral("https://mail.corp.test/EWS/Exchange.asmx");
// Two of these are hosts of the candidates; mail.corp.test is none of them, but belongs to the
// domain and so may be a redirect's target.
const QStringList kCorpHosts{QStringLiteral("corp.test"), QStringLiteral("autodiscover.corp.test"), QStringLiteral("mail.corp.test")};

// Route entry that makes the fake answer with this address as its EXPR protocol; a test that wants
// EXCH writes the object out itself.
QJsonObject ews(const QString& url) { return QJsonObject{{QStringLiteral("ews"), QJsonObject{{QStringLiteral("EXPR"), url}}}}; }
QJsonObject moved(const QString& location, int status = 302) {
  return QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("location"), location}};
}

// Gives each test its own fake server and HTTP engine. A test first sets routes(), what each host
// and path answers, then reach(), which hosts answer, which refuse and, in a third list, which
// answer over plain http. Then it runs a search and compares the outcome with the requests the
// fake has logged.
class AutodiscoverWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before anything is started. A fatal failure in SetUp keeps gtest from running the test
    // body, so no test works with a fake that did not start or with a null engine.
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(fake.start());
    engine = http::HttpEngine::create();
  }
  // The common account. The mail address supplies the domain corp.test from which the candidates
  // are made, while the login name has the separate form CORP\alice. Tests change the returned
  // copy, so one test's deadline or lookup does not reach another.
  AutodiscoverSettings settings() const {
    AutodiscoverSettings s;
    s.mail = QStringLiteral("alice@corp.test");
    s.user = QStringLiteral("CORP\\alice");
    s.password = QStringLiteral("alice-secret");
    // The same certificate authority the fake is built with; without it the https candidates would
    // fail on their certificates.
    s.caFile = skylark::testing::TestServers::get().caFile;
    // Replaces the SRV lookup with one that yields nothing, so the walk neither depends on nor
    // waits for the machine's DNS. AutodiscoverSrv clears this again.
    s.srv = [](const QString&) { return std::optional<QStringList>(); };
    return s;
  }
  // For searches that end in one step. The search object is gone when this returns, so tests that
  // call continueWith() or cancel() hold their own.
  AutodiscoverOutcome run(AutodiscoverSettings s) { return EwsAutodiscover(engine, std::move(s)).run(); }
  // Failure text for the assertions: the kind as a number, the host to confirm and what each try
  // met.
  static std::string text(const AutodiscoverOutcome& o) {
    return (QStringLiteral("kind %1 host %2: ").arg(int(o.kind)).arg(o.host) + describeTries(o.tried)).toStdString();
  }

  // Declared before the engine, so on destruction the fixture drops its hold on the engine first
  // and the fake goes last.
  ewstest::AutodiscoverFake fake{skylark::testing::TestServers::get().caFile, QStringLiteral(SKYLARK_TESTS_DIR "/servers/ews_server.py")};
  std::shared_ptr<http::HttpEngine> engine;
};

TEST_F(AutodiscoverWalk, TheFirstCandidateAnswersAndNothingElseIsAsked) {
  fake.routes({{QStringLiteral("corp.test ") + kPath, ews(kEws)}});
  fake.reach(kCorpHosts, {});
  const AutodiscoverOutcome o = run(settings());
  ASSERT_TRUE(o.found()) << text(o);
  EXPECT_EQ(o.ewsUrl, kEws);
  // The challenge and the signed-in request, both to the first candidate.
  const QStringList all = fake.requestsTo(QString());
  EXPECT_EQ(all, fake.requestsTo(QStringLiteral("corp.test") + kPath));
  ASSERT_EQ(all.size(), 2) << all.join(QLatin1Char('\n')).toStdString();
  // The first request draws the challenge, and the password goes out only in the second.
  EXPECT_TRUE(all[1].contains(QStringLiteral("auth=Basic")));
}

TEST_F(AutodiscoverWalk, ARefusedFirstCandidateLeadsToTheSecond) {
  // This route offers only an EXCH address, so the walk also has to accept that type when no EXPR
  // is there.
  fake.routes({{QStringLiteral("autodiscover.corp.test ") + kPath,
                QJsonObject{{QStringLiteral("ews"), QJsonObject{{QStringLiteral("EXCH"), kEws}}}}}});
  fake.reach({QStringLiteral("autodiscover.corp.test")}, {QStringLiteral("corp.test")});
  const AutodiscoverOutcome o = run(settings());
  ASSERT_TRUE(o.found()) << text(o);
  EXPECT_EQ(o.ewsUrl, kEws);
  // A refused candidate stays in the list of tries, ahead of the one that answered, so the report
  // is complete even after a success.
  ASSERT_GE(o.tried.size(), 2);
  EXPECT_EQ(o.tried[0].url, QStringLiteral("https://corp.test") + kPath);
}

// The third candidate may only redirect, and the target decides the outcome: https within the
// domain is followed at once, https in another domain needs the user's consent, and another http
// address is turned down.
TEST_F(AutodiscoverWalk, ThePlainHttpCandidateIsOnlyAPointerToHttps) {
  struct Case {
    const char* name;
    QString location;
    AutodiscoverOutcome::Kind kind;
  } cases[] = {
      {"https in the domain", QStringLiteral("https://mail.corp.test") + kPath, AutodiscoverOutcome::Kind::Found},
      {"https elsewhere", QStringLiteral("https://mail.other.test") + kPath, AutodiscoverOutcome::Kind::NeedsConfirmation},
      {"plain http", QStringLiteral("http://mail.corp.test") + kPath, AutodiscoverOutcome::Kind::NotFound},
  };
  for (const Case& c : cases) {
    fake.routes({{QStringLiteral("autodiscover.corp.test ") + kPath, moved(c.location)},
                 {QStringLiteral("mail.corp.test ") + kPath, ews(kEws)},
                 {QStringLiteral("mail.other.test ") + kPath, ews(kEws)}});
    // The first two candidates have to fail for the third to be reached: corp.test refuses, and
    // autodiscover.corp.test answers only over plain http.
    fake.reach({QStringLiteral("mail.corp.test"), QStringLiteral("mail.other.test")}, {QStringLiteral("corp.test")},
               {QStringLiteral("autodiscover.corp.test")});
    const AutodiscoverOutcome o = run(settings());
    EXPECT_EQ(o.kind, c.kind) << c.name << " " << text(o);
    if (c.kind == AutodiscoverOutcome::Kind::NeedsConfirmation) {
      EXPECT_EQ(o.host, QStringLiteral("mail.other.test"));
      // Asking for confirmation has to come before any request to the foreign host, not just
      // before the password is sent.
      EXPECT_TRUE(fake.requestsTo(QStringLiteral("mail.other.test")).isEmpty()) << c.name;
    }
    // NotFound alone could also come from a host that was not reached; the text shows that the
    // http target itself was the reason.
    if (c.kind == AutodiscoverOutcome::Kind::NotFound)
      EXPECT_TRUE(describeTries(o.tried).contains(QStringLiteral("not https"))) << text(o);
  }
  // Over plain http nothing carries credentials.
  for (const QString& line : fake.requestsTo(QStringLiteral("autodiscover.corp.test"))) EXPECT_TRUE(line.contains(QStringLiteral("auth=-")));
}

TEST_F(AutodiscoverWalk, RedirectsEndAfterTenAndLoopsEnd) {
  // Candidate 1 redirects along /r1, /r2, ...: the tenth redirect is followed, the eleventh not.
  QJsonObject table{{QStringLiteral("corp.test ") + kPath, moved(QStringLiteral("https://corp.test/r1"))}};
  // Candidate 1 to /r1 is redirect one, so /r9 to /r10 is the tenth and /r10 to /r11 the eleventh.
  // The loop also links /r11 to /r12, where a real address waits: a walk without the limit would
  // end in Found and fail the test.
  for (int n = 1; n <= 11; ++n)
    table.insert(QStringLiteral("corp.test /r%1").arg(n), moved(QStringLiteral("https://corp.test/r%1").arg(n + 1)));
  table.insert(QStringLiteral("corp.test /r12"), ews(kEws));
  fake.routes(table);
  fake.reach({QStringLiteral("corp.test")}, {QStringLiteral("autodiscover.corp.test")});
  const AutodiscoverOutcome chain = run(settings());
  EXPECT_EQ(chain.kind, AutodiscoverOutcome::Kind::NotFound) << text(chain);
  EXPECT_EQ(fake.requestsTo(QStringLiteral("corp.test/r10")).size(), 1);
  EXPECT_TRUE(fake.requestsTo(QStringLiteral("corp.test/r11")).isEmpty());
  EXPECT_TRUE(describeTries(chain.tried).contains(QStringLiteral("more than 10")));

  // The chain is candidate, /a, /b and back to /a. The loop has to be seen when /a comes up again,
  // before it is asked a second time and long before ten redirects are used up.
  fake.routes({{QStringLiteral("corp.test ") + kPath, moved(QStringLiteral("https://corp.test/a"))},
               {QStringLiteral("corp.test /a"), moved(QStringLiteral("https://corp.test/b"))},
               {QStringLiteral("corp.test /b"), moved(QStringLiteral("https://corp.test/a"))}});
  const AutodiscoverOutcome loop = run(settings());
  EXPECT_EQ(loop.kind, AutodiscoverOutcome::Kind::NotFound) << text(loop);
  // The trailing space ends the path in the log line; without it the text would also match
  // /autodiscover/autodiscover.xml.
  EXPECT_EQ(fake.requestsTo(QStringLiteral("corp.test/a ")).size(), 1);
  EXPECT_TRUE(describeTries(loop.tried).contains(QStringLiteral("loop")));
}

TEST_F(AutodiscoverWalk, EveryCandidateRefusingIsNotFoundWithWhatEachAnswered) {
  fake.reach({}, kCorpHosts);
  QElapsedTimer clock;
  clock.start();
  const AutodiscoverOutcome o = run(settings());
  // Refused connections fail at once, so the whole walk has to be quick; a wait or a retry for
  // each candidate would show up here.
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(o.kind, AutodiscoverOutcome::Kind::NotFound);
  EXPECT_EQ(o.error.code, 80000);
  ASSERT_GE(o.tried.size(), 3) << text(o);
  for (int i = 0; i < 3; ++i) {
    // Tries are recorded in candidate order, and each one's address also appears in the error
    // description, so the user sees everything that was asked.
    EXPECT_EQ(o.tried[i].url, autodiscoverCandidates(QStringLiteral("corp.test"))[i].toString());
    EXPECT_FALSE(o.tried[i].answer.isEmpty());
    EXPECT_TRUE(o.error.description.contains(o.tried[i].url));
  }
}

TEST_F(AutodiscoverWalk, TricklingCandidatesEndAtTheSearchsDeadline) {
  // These routes do answer, but slowly and without a challenge. Bytes keep arriving, so a timeout
  // that only watches for silence would not end them; a limit on total time has to.
  QJsonObject trickle{{QStringLiteral("trickle"), true}, {QStringLiteral("auth"), false}};
  fake.routes({{QStringLiteral("corp.test ") + kPath, trickle}, {QStringLiteral("autodiscover.corp.test ") + kPath, trickle}});
  fake.reach(kCorpHosts, {});
  AutodiscoverSettings s = settings();
  s.deadline = 2s;
  QElapsedTimer clock;
  clock.start();
  const AutodiscoverOutcome o = run(s);
  // Leaves room above the 2 s deadline for a slow machine, yet still fails if the candidates are
  // read to their end.
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(o.kind, AutodiscoverOutcome::Kind::NotFound) << text(o);
  EXPECT_TRUE(describeTries(o.tried).contains(QStringLiteral("ran out of time")));
  // Nothing is left open at the fake once the search has given up.
  EXPECT_TRUE(skylark::testing::waitFor([&] { return fake.open() == 0; })) << fake.log().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AutodiscoverWalk, ACancelEndsTheSearchWhileTheServerHoldsItsAnswer) {
  fake.routes({{QStringLiteral("corp.test ") + kPath,
                QJsonObject{{QStringLiteral("hold"), 30}, {QStringLiteral("auth"), false}, {QStringLiteral("ews"), QJsonObject{{QStringLiteral("EXPR"), kEws}}}}}});
  fake.reach(kCorpHosts, {});
  // Shared with the task through the lambda's copy, so the search stays alive for as long as run()
  // is executing on the other thread.
  auto search = std::make_shared<EwsAutodiscover>(engine, settings());
  auto outcome = std::async(std::launch::async, [search] { return search->run(); });
  // Waits until the request has reached the fake. A cancel sent earlier might arrive before the
  // search had begun and would test something else.
  ASSERT_TRUE(skylark::testing::waitFor([&] { return !fake.requestsTo(QStringLiteral("corp.test")).isEmpty(); }));
  QElapsedTimer clock;
  clock.start();
  search->cancel();
  ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
  EXPECT_LT(clock.elapsed(), 1000);
  const AutodiscoverOutcome o = outcome.get();
  // A cancelled search has the same kind as one that found nothing; only the error code tells them
  // apart, kCancelled here against 80000 when every candidate refused.
  EXPECT_EQ(o.kind, AutodiscoverOutcome::Kind::NotFound);
  EXPECT_EQ(o.error.code, http::kCancelled);
  // The fake had not let go of its held answer, so the cancel ended the search and not a late
  // reply.
  EXPECT_TRUE(fake.log().filter(QStringLiteral("AD released")).isEmpty());
}

// A server can point to another domain by an HTTP redirect or by a redirectUrl inside its XML
// answer. Both have to stop the search with the host to confirm, and the same search object then
// goes on once that host is accepted.
TEST_F(AutodiscoverWalk, AnotherDomainsRedirectOrRedirectUrlWaitsForTheUser) {
  struct Case {
    const char* name;
    QJsonObject first;
  } cases[] = {
      {"302", moved(QStringLiteral("https://other.test") + kPath)},
      {"redirectUrl", QJsonObject{{QStringLiteral("redirectUrl"), QStringLiteral("https://other.test") + kPath}}},
  };
  for (const Case& c : cases) {
    fake.routes({{QStringLiteral("corp.test ") + kPath, c.first}, {QStringLiteral("other.test ") + kPath, ews(kEws)}});
    fake.reach({QStringLiteral("corp.test"), QStringLiteral("other.test")}, {QStringLiteral("autodiscover.corp.test")});
    // Both rows share one fake, so requests from the first row may still be in the log when the
    // second starts; the counts are taken relative to this number.
    const qsizetype before = fake.requestsTo(QStringLiteral("other.test")).size();
    EwsAutodiscover search(engine, settings());
    const AutodiscoverOutcome asked = search.run();
    ASSERT_TRUE(asked.needsConfirmation()) << c.name << " " << text(asked);
    EXPECT_EQ(asked.host, QStringLiteral("other.test"));
    EXPECT_EQ(fake.requestsTo(QStringLiteral("other.test")).size(), before) << c.name;
    const AutodiscoverOutcome found = search.continueWith(asked.host);
    ASSERT_TRUE(found.found()) << c.name << " " << text(found);
    // Skips the earlier requests and counts only the successful ones, because the challenge before
    // the sign-in is logged for this host too.
    EXPECT_EQ(fake.requestsTo(QStringLiteral("other.test")).mid(before).filter(QStringLiteral("-> 200")).size(), 1) << c.name;
  }
}

// SRV records from dnsmasq on loopback, reached through the resolver's test name server.
class AutodiscoverSrv : public AutodiscoverWalk {
 public:
  // Runs once for the whole suite, so its tests share one dnsmasq. When the program is not found,
  // server_ stays null and SetUp reports the peer as not available.
  static void SetUpTestSuite() {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (exe.isEmpty()) return;
    const int base = qEnvironmentVariableIntValue("SKYLARK_TEST_PORT_BASE") > 0 ? qEnvironmentVariableIntValue("SKYLARK_TEST_PORT_BASE") : 31400;
    // Keeps dnsmasq apart from the machine: no system configuration, hosts file or upstream
    // servers, and loopback only. The one SRV record sends corp.test to mail.other.test on port
    // 443, a host outside the domain.
    const QStringList args = {QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
                              QStringLiteral("--no-hosts"), QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--bind-interfaces"),
                              QStringLiteral("--local=/test/"), QStringLiteral("--pid-file="),
                              QStringLiteral("--user=%1").arg(qEnvironmentVariable("USER", QStringLiteral("root"))),
                              QStringLiteral("--srv-host=_autodiscover._tcp.corp.test,mail.other.test,443,10,10")};
    // Tries each of 20 ports once, starting at one taken from the process id so that parallel runs
    // tend to begin apart. With base 31400 and process id 1234 the first is 31400 + 80 + 14 =
    // 31494, and the seventh attempt wraps round to 31480.
    for (int attempt = 0; attempt < 20 && !server_; ++attempt) {
      const quint16 port = quint16(base + 80 + (int(QCoreApplication::applicationPid()) + attempt) % 20);
      auto* p = new QProcess();
      p->start(exe, args + QStringList{QStringLiteral("--port=%1").arg(port)});
      // dnsmasq ends at once when the port is taken.
      if (p->waitForStarted(5000) && !p->waitForFinished(400)) {
        server_ = p;
        // The resolver is shared by the whole process, so this setting lasts beyond the suite
        // unless TearDownTestSuite changes it.
        Dns::shared().setNameServer(QStringLiteral("127.0.0.1"), port);
      } else {
        delete p;
      }
    }
  }
  static void TearDownTestSuite() {
    // Comes before the early return and before dnsmasq is stopped, so no later lookup is sent to a
    // port where nothing listens.
    Dns::shared().setNameServer(QString());
    if (!server_) return;
    server_->terminate();
    server_->waitForFinished(3000);
    delete server_;
    // If the suite is run again in the same process, a pointer left here would dangle and also
    // keep the start loop from running.
    server_ = nullptr;
  }
  void SetUp() override {
    AutodiscoverWalk::SetUp();
    // The state is checked before each test, since dnsmasq may have ended after the suite started
    // it.
    if (!server_ || server_->state() != QProcess::Running) SKYLARK_MISSING_PEER("dnsmasq is not available");
  }
  static inline QProcess* server_ = nullptr;
};

TEST_F(AutodiscoverSrv, AnSrvTargetInAnotherDomainIsAskedOnlyAfterTheUserAccepts) {
  fake.routes({{QStringLiteral("mail.other.test ") + kPath, ews(kEws)}});
  // All hosts of the domain refuse, so the SRV record is the only way left to an answer.
  fake.reach({QStringLiteral("mail.other.test")}, kCorpHosts);
  AutodiscoverSettings s = settings();
  s.srv = {};  // the resolver's
  EwsAutodiscover search(engine, s);
  const AutodiscoverOutcome asked = search.run();
  ASSERT_TRUE(asked.needsConfirmation()) << text(asked);
  EXPECT_EQ(asked.host, QStringLiteral("mail.other.test"));
  EXPECT_TRUE(asked.reason.contains(QStringLiteral("SRV")));
  // The SRV record is only a hint from DNS: up to this point the foreign host must not have
  // received a single request.
  EXPECT_TRUE(fake.requestsTo(QStringLiteral("mail.other.test")).isEmpty());
  const AutodiscoverOutcome found = search.continueWith(asked.host);
  ASSERT_TRUE(found.found()) << text(found);
  EXPECT_EQ(found.ewsUrl, kEws);
  EXPECT_EQ(fake.requestsTo(QStringLiteral("mail.other.test")).filter(QStringLiteral("-> 200")).size(), 1);
}

}  // namespace
