// The HTTP engine against a loopback server of tests/servers that misbehaves on purpose: answers
// capped, stalls and trickles ended, cuts refused, cancels and shutdown ending every request,
// callbacks that never hold another request's result, and TLS checked.
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/TlsBundle.h"

#include "platform/foundation/SerialQueue.h"
#include "TestHttpServer.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;

namespace {

// The longest a test waits for a request. It turns a request that never ends into a failure
// instead of a hang.
constexpr auto kBound = 20s;

// Starts a plain and a TLS server for each test, so log lines and connection numbers count from
// one. The engine is declared after the servers, so its reference is dropped before they go.
class HttpEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(plain.start({}));
    ASSERT_TRUE(tls.start(tlsArgs()));
    engine = HttpEngine::create();
  }
  // The test CA goes with every spec built here. Requests to the TLS server therefore pass with
  // certificate checking left on.
  HttpRequestSpec spec(const QUrl& url) {
    HttpRequestSpec s;
    s.url = url;
    s.caFile = skylark::testing::TestServers::get().caFile;
    return s;
  }
  HttpResult run(HttpRequestSpec s) { return engine->start(std::move(s))->wait(kBound); }

  TestHttpServer plain, tls;
  std::shared_ptr<HttpEngine> engine;
};

TEST_F(HttpEngineTest, UrlsThatMakeNoRequestFailAtOnceWithCode5) {
  // In turn: a foreign scheme, no scheme, no host and a local file. Each call is finished as soon
  // as start returns, so an error in the URL never waits for the network, and the server's log
  // stays empty.
  for (const char* url : {"ftp://127.0.0.1/x", "not a url", "https:///nohost", "file:///etc/passwd"}) {
    auto call = engine->start(spec(QUrl(QString::fromLatin1(url))));
    ASSERT_TRUE(call->finished()) << url;
    EXPECT_EQ(call->wait(1s).error.code, kUnableToCreate) << url;
  }
  EXPECT_TRUE(plain.log().isEmpty());
}

TEST_F(HttpEngineTest, HundredPostsOverTlsShareOneConnection) {
  long connections = 0;
  const QByteArray body(2000, 'b');
  for (int i = 0; i < 100; ++i) {
    HttpRequestSpec s = spec(tls.url(QStringLiteral("https"), QStringLiteral("/echo")));
    s.method = "POST";
    s.body = body;
    const HttpResult r = run(s);
    ASSERT_FALSE(r.error) << r.error.description.toStdString();
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.body, body);
    // newConnections says how many connections a request had to open. The first adds 1 and the
    // other 99 must add 0, which the server confirms with "conn=1" on the last line.
    connections += r.newConnections;
  }
  EXPECT_EQ(connections, 1);
  EXPECT_EQ(tls.log().size(), 100);
  EXPECT_TRUE(tls.log().last().startsWith(QStringLiteral("conn=1 ")));
}

TEST_F(HttpEngineTest, AnswersBeyondTheCapFail) {
  // The cap itself is allowed: 1048576 bytes pass under a cap of 1048576, and one byte more fails.
  // The last row checks the default cap against 100 MiB.
  struct Case {
    qint64 cap;
    qint64 size;
    bool tooLarge;
  };
  for (const Case c : {Case{1 << 20, 1 << 20, false}, Case{1 << 20, (1 << 20) + 1, true},
                       Case{kDefaultBodyCap, 100ll * 1024 * 1024, true}}) {
    HttpRequestSpec s = spec(plain.url(QStringLiteral("http"), QStringLiteral("/size?n=%1").arg(c.size)));
    s.bodyCap = c.cap;
    const HttpResult r = run(s);
    if (c.tooLarge) {
      EXPECT_EQ(r.error.description, QStringLiteral("The answer is too large")) << c.size;
      // A failed answer hands over nothing, so a caller cannot mistake the first part for the
      // whole.
      EXPECT_TRUE(r.body.isEmpty());
    } else {
      EXPECT_FALSE(r.error) << r.error.description.toStdString();
      EXPECT_EQ(r.body.size(), c.size);
    }
  }
}

TEST_F(HttpEngineTest, ASilentServerEndsAtTheStallLimit) {
  HttpRequestSpec s = spec(plain.url(QStringLiteral("http"), QStringLiteral("/silent")));
  s.stallLimit = 300ms;
  // The deadline lies beyond kBound, so just the stall limit can end this request in time. Both
  // limits give kTimedOut, and the "underlying" text tells them apart.
  s.deadline = 60s;
  const HttpResult r = run(s);
  EXPECT_EQ(r.error.code, kTimedOut);
  EXPECT_TRUE(r.error.userInfo.value(QStringLiteral("underlying")).toString().contains(QStringLiteral("stall")));
}

TEST_F(HttpEngineTest, ATrickleEndsAtTheDeadline) {
  // One byte every 50 ms never trips the stall limit; only the deadline ends it.
  HttpRequestSpec s = spec(plain.url(QStringLiteral("http"), QStringLiteral("/trickle?n=100000&ms=50")));
  s.stallLimit = 5s;
  s.deadline = 700ms;
  const HttpResult r = run(s);
  EXPECT_EQ(r.error.code, kTimedOut);
  EXPECT_TRUE(r.error.userInfo.value(QStringLiteral("underlying")).toString().contains(QStringLiteral("deadline")));
  // Bytes did arrive before the deadline, but a timed-out request does not hand them on.
  EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(HttpEngineTest, AnswersCutShortAreErrors) {
  // The sizes run from a single byte to well past 64 KiB, with 65535 and 65536 on either side of
  // that boundary, so a cut is noticed wherever it falls in a buffer.
  for (int n : {1, 2, 3, 10, 100, 1000, 4096, 65535, 65536, 300000}) {
    const HttpResult r = run(spec(plain.url(QStringLiteral("http"), QStringLiteral("/cut?n=%1").arg(n))));
    EXPECT_EQ(r.error.code, kConnectionFailure) << n;
    EXPECT_TRUE(r.body.isEmpty()) << n;
  }
}

TEST_F(HttpEngineTest, ACancelWhileTheServerHoldsEndsCancelledBeforeItLetsGo) {
  auto call = engine->start(spec(plain.url(QStringLiteral("http"), QStringLiteral("/hold"))));
  // Wait until the server has logged the request. A cancel before that would not test a request
  // the server is holding.
  ASSERT_TRUE(skylark::testing::waitFor([&] { return plain.log().size() == 1; }));
  // The cancel comes from a second thread while this one is inside wait, or about to enter it. The
  // thread holds its own reference to the call.
  std::thread other([call] { call->cancel(); });
  const HttpResult r = call->wait(kBound);
  other.join();
  EXPECT_EQ(r.error.code, kCancelled);
  // The server let go only because the client closed the connection.
  EXPECT_TRUE(skylark::testing::waitFor([&] { return plain.log().size() == 2; }));
  // value(1) gives an empty string if the second line is missing, so the check fails without
  // reading past the end of the list.
  EXPECT_EQ(plain.log().value(1), QStringLiteral("conn=1 released /hold"));
}

TEST_F(HttpEngineTest, DetachedRequestsStillEndButRunNoCallback) {
  std::atomic<int> callbacks{0};
  HttpRequestSpec s = spec(plain.url(QStringLiteral("http"), QStringLiteral("/hold")));
  s.onFinished = [&](const HttpResult&) { callbacks++; };
  auto call = engine->start(s);
  ASSERT_TRUE(skylark::testing::waitFor([&] { return plain.log().size() == 1; }));
  // Detaching stops the callback, not the result: wait still returns, with kCancelled.
  call->clearDelegatesAndCancel();
  EXPECT_EQ(call->wait(kBound).error.code, kCancelled);
  // A marker posted after the result proves the callback's moment has passed.
  skylark::testing::Latch marker;
  HttpRequestSpec after = spec(plain.url(QStringLiteral("http"), QStringLiteral("/echo")));
  after.onFinished = [&](const HttpResult&) { marker.raise(); };
  // The returned call is dropped at once. The engine keeps the request going by itself, and its
  // callback still runs.
  engine->start(after);
  ASSERT_TRUE(marker.wait());
  EXPECT_EQ(callbacks.load(), 0);
}

TEST_F(HttpEngineTest, ASlowCallbackHoldsNoOtherRequestsResult) {
  // Shared with the callbacks: a callback may still be leaving a latch's wait or raise as the
  // test ends, and must not find it destroyed under it.
  const auto release = std::make_shared<skylark::testing::Latch>();
  const auto slowEntered = std::make_shared<skylark::testing::Latch>();
  HttpRequestSpec slow = spec(plain.url(QStringLiteral("http"), QStringLiteral("/echo")));
  // The latches are captured by value, so each callback owns a share and they live until the last
  // user is done.
  slow.onFinished = [release, slowEntered](const HttpResult&) {
    slowEntered->raise();
    release->wait();
  };
  // This callback now blocks until release is raised. If callbacks waited for one another, the
  // fast request's callback could not run before that.
  engine->start(slow);
  ASSERT_TRUE(slowEntered->wait());
  const auto fastDone = std::make_shared<skylark::testing::Latch>();
  HttpRequestSpec fast = spec(plain.url(QStringLiteral("http"), QStringLiteral("/echo")));
  fast.onFinished = [fastDone](const HttpResult& r) {
    // Raised just on success, so a failed request shows up as a latch that never opens.
    if (!r.error) fastDone->raise();
  };
  engine->start(fast);
  // EXPECT and not ASSERT: release must be raised even if this fails, or the slow callback would
  // stay blocked.
  EXPECT_TRUE(fastDone->wait());
  release->raise();
}

TEST_F(HttpEngineTest, ShutdownEndsEveryOpenRequestCancelled) {
  auto held = engine->start(spec(plain.url(QStringLiteral("http"), QStringLiteral("/hold"))));
  ASSERT_TRUE(skylark::testing::waitFor([&] { return plain.log().size() == 1; }));
  // Drops the fixture's reference, and destroying the engine ends its open requests. The call is
  // held separately and still delivers its result afterwards.
  engine.reset();
  EXPECT_EQ(held->wait(1s).error.code, kCancelled);
}

// A caller that runs its request while nothing else does drives the engine itself: its callbacks
// run on its thread, other requests go and come back meanwhile, and what is open when its own
// request ends goes on without it.
TEST_F(HttpEngineTest, ACallerRunningItsRequestServesTheOthersUntilItsOwnEnds) {
  // A release logs a second line that also contains "/hold", so released lines are subtracted
  // once: a request taken and let go gives 2 - 1 = 1. The number thus counts requests ever taken
  // and does not fall after a cancel, which is why the waits below go 1, 2, 3.
  const auto holds = [&] {  // the held requests the server has taken
    const QStringList lines = plain.log().filter(QStringLiteral("/hold"));
    return lines.size() - lines.filter(QStringLiteral("released")).size();
  };
  std::shared_ptr<HttpCall> mine;
  // mine is written by the caller's thread and read here. Waiting for this latch puts the write
  // before the read.
  skylark::testing::Latch started;
  std::thread::id connectedOn;
  HttpResult held;
  std::thread caller([&] {
    HttpRequestSpec s = spec(plain.url(QStringLiteral("http"), QStringLiteral("/hold")));
    // Called when the engine is about to connect, on the thread that drives it. Noting the thread
    // here shows who did the work.
    s.allowConnect = [&](const sockaddr*) {
      connectedOn = std::this_thread::get_id();
      return true;
    };
    // run blocks until the request ends, so the call is handed out through this function. Without
    // it no other thread could cancel the request.
    held = engine->run(std::move(s), kBound, [&](const std::shared_ptr<HttpCall>& call) {
      mine = call;
      started.raise();
    });
  });
  ASSERT_TRUE(started.wait());
  ASSERT_TRUE(skylark::testing::waitFor([&] { return holds() == 1; }));
  EXPECT_EQ(connectedOn, caller.get_id());
  // Started from this thread while the caller drives the engine. It must complete although the
  // caller's own request is still held.
  const HttpResult echoed = engine->start(spec(plain.url(QStringLiteral("http"), QStringLiteral("/echo"))))->wait(kBound);
  EXPECT_EQ(echoed.status, 200);
  EXPECT_FALSE(mine->finished());
  // A second held request, open at the moment the caller stops driving. It has to outlive that
  // change.
  auto other = engine->start(spec(plain.url(QStringLiteral("http"), QStringLiteral("/hold"))));
  ASSERT_TRUE(skylark::testing::waitFor([&] { return holds() == 2; }));
  mine->cancel();
  caller.join();
  // held is filled in on the caller's thread, so it is read after the join and not before.
  EXPECT_EQ(held.error.code, kCancelled);
  EXPECT_FALSE(other->finished());
  other->cancel();
  EXPECT_EQ(other->wait(kBound).error.code, kCancelled);
  // With the first caller gone, run works again from this thread, here without a function to
  // receive the call.
  EXPECT_EQ(engine->run(spec(plain.url(QStringLiteral("http"), QStringLiteral("/echo"))), kBound).status, 200);

  // A stop while a caller drives ends its request too.
  HttpResult stopped;
  std::thread last([&] { stopped = engine->run(spec(plain.url(QStringLiteral("http"), QStringLiteral("/hold"))), kBound); });
  ASSERT_TRUE(skylark::testing::waitFor([&] { return holds() == 3; }));
  // Shutdown comes from outside while the other thread is inside run. That run must return
  // cancelled, or the join would never end.
  engine->shutdown();
  last.join();
  EXPECT_EQ(stopped.error.code, kCancelled);
}

TEST_F(HttpEngineTest, BasicGoesOverTlsOnlyAndOnlyAfterAChallenge) {
  HttpRequestSpec s = spec(tls.url(QStringLiteral("https"), QStringLiteral("/basic")));
  s.user = QStringLiteral("alice");
  s.password = QStringLiteral("alice-secret");
  // Two methods are permitted and the server's challenge decides which one is used.
  s.authMethods = kAuthBasic | kAuthNtlm;
  HttpResult r = run(s);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, QByteArray("welcome"));
  // The first request goes out without credentials, and the password follows after the challenge
  // on the same connection.
  EXPECT_EQ(tls.log(), (QStringList{QStringLiteral("conn=1 GET /basic len=0 auth=-"),
                                    QStringLiteral("conn=1 GET /basic len=0 auth=Basic")}));

  HttpRequestSpec clear = spec(plain.url(QStringLiteral("http"), QStringLiteral("/basic")));
  clear.user = s.user;
  clear.password = s.password;
  // Basic is permitted by the spec but would cross plain HTTP readable to others, so it is
  // withheld: the 401 comes back to the caller and the log shows no second request. authOffered
  // tells the caller what the server asked for.
  clear.authMethods = kAuthBasic;
  r = run(clear);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.authOffered, unsigned(kAuthBasic));
  EXPECT_EQ(plain.log(), QStringList{QStringLiteral("conn=1 GET /basic len=0 auth=-")});
}

TEST_F(HttpEngineTest, AWrongPasswordIsSentOnce) {
  HttpRequestSpec s = spec(tls.url(QStringLiteral("https"), QStringLiteral("/basic")));
  s.user = QStringLiteral("alice");
  s.password = QStringLiteral("wrong");
  s.authMethods = kAuthBasic;
  const HttpResult r = run(s);
  EXPECT_EQ(r.status, 401);
  // The refused password is not tried again: the second 401 is final and becomes the result.
  EXPECT_EQ(tls.log().filter(QStringLiteral("auth=Basic")).size(), 1);
}

TEST_F(HttpEngineTest, RedirectsAreReportedNotFollowed) {
  const HttpResult r = run(spec(plain.url(QStringLiteral("http"), QStringLiteral("/moved"))));
  // A redirect is a complete answer and not an error. The caller gets the status and the target,
  // and decides itself whether to go there.
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.header("location"), QByteArray("https://127.0.0.2:1/echo"));
  EXPECT_EQ(plain.log().size(), 1);
}

TEST_F(HttpEngineTest, UntrustedCertificatesAndOldTlsAreRefused) {
  // Three ways to fail the TLS check: a self-signed certificate, the usual certificate reached
  // under another address, and a server that speaks nothing newer than TLS 1.0.
  TestHttpServer selfSigned, mismatched, old;
  mismatched.host = QStringLiteral("127.0.0.2");
  ASSERT_TRUE(selfSigned.start(tlsArgs(QStringLiteral("selfsigned"))));
  ASSERT_TRUE(mismatched.start(tlsArgs()));
  ASSERT_TRUE(old.start(tlsArgs() + QStringList{QStringLiteral("--tls-max"), QStringLiteral("1.0")}));
  for (TestHttpServer* server : {&selfSigned, &mismatched, &old}) {
    const HttpResult r = run(spec(server->url(QStringLiteral("https"), QStringLiteral("/echo"))));
    EXPECT_EQ(r.error.code, kConnectionFailure) << server->host.toStdString() << ":" << server->port;
    EXPECT_TRUE(r.error.description.contains(QStringLiteral("SSL problem"))) << r.error.description.toStdString();
    // The connection is refused during the handshake, so no request, and nothing in its headers or
    // body, reaches the server.
    EXPECT_TRUE(server->log().isEmpty());
  }
}

TEST(HttpTlsBundle, CombinesTheSystemBundleWithTheExtraCaAndRewritesOnChange) {
  QTemporaryDir dir;
  const QString extra = dir.filePath(QStringLiteral("extra.pem"));
  // Overwrites the extra CA in place. The two texts used are equally long, so the change cannot be
  // noticed by the file's size alone.
  auto write = [&](const QByteArray& text) {
    QFile f(extra);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  write("-----BEGIN CERTIFICATE-----\nSkylarkMarkerOne\n-----END CERTIFICATE-----\n");
  const TlsBundleResult first = combinedCaFile(dir.filePath(QStringLiteral("cache")), extra);
  ASSERT_FALSE(first.error);
  QFile f(first.path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("SkylarkMarkerOne"));
  // Closed here and opened again by name after the second call, so the read below sees the new
  // content even if the file was replaced and not rewritten.
  f.close();
  write("-----BEGIN CERTIFICATE-----\nSkylarkMarkerTwo\n-----END CERTIFICATE-----\n");
  const TlsBundleResult second = combinedCaFile(dir.filePath(QStringLiteral("cache")), extra);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.contains("SkylarkMarkerTwo"));
  EXPECT_FALSE(text.contains("SkylarkMarkerOne"));
  // The path stays the same after a change, so a caller that keeps it picks up the new content.
  EXPECT_EQ(second.path, first.path);
  // A configured extra CA that does not exist is an error. It is not skipped in favour of the
  // system bundle alone.
  EXPECT_EQ(combinedCaFile(dir.path(), dir.filePath(QStringLiteral("missing"))).error.code, kFileError);
}

TEST(HttpErrorTable, LibcurlResultsMapOntoTheClientsCodes) {
  // The first number is libcurl's result code, for example 28 for a timeout, 18 for a partial
  // transfer and 60 for a certificate that failed its check. Many of them fall together onto
  // kConnectionFailure.
  struct Case {
    int curl;
    int code;
  };
  for (const Case c : {Case{0, 0}, Case{28, kTimedOut}, Case{3, kUnableToCreate}, Case{1, kUnableToCreate},
                       Case{7, kConnectionFailure}, Case{18, kConnectionFailure}, Case{56, kConnectionFailure},
                       Case{60, kConnectionFailure}, Case{35, kConnectionFailure}, Case{47, kTooManyRedirects},
                       Case{67, kAuthentication}}) {
    const Error e = fromCurl(c.curl, {});
    EXPECT_EQ(e.code, c.code) << c.curl;
    // Code 0 is no error, so it has no domain to check.
    if (c.code) EXPECT_EQ(e.domain, kHttpErrorDomain);
  }
  // Certificate failures carry a longer description that ends with a hint at likely causes, a
  // wrong clock among them.
  EXPECT_TRUE(fromCurl(60, {}).description.endsWith(QStringLiteral("clock set to wrong date)")));
  EXPECT_EQ(fromCurl(28, {}).description, QStringLiteral("The request timed out"));
  EXPECT_EQ(fromReason(EndReason::Cancelled, 0).description, QStringLiteral("The request was cancelled"));
}

TEST(HttpRequestDefaults, TheGuardsEveryRequestStartsWith) {
  // Nothing is set, so this pins down the defaults. A changed default would reach every request
  // that does not set its own value, and should be changed here on purpose as well.
  HttpRequestSpec s;
  EXPECT_EQ(s.method, QByteArray("GET"));
  EXPECT_EQ(s.bodyCap, 32ll * 1024 * 1024);
  EXPECT_EQ(s.stallLimit, 120s);
  EXPECT_TRUE(s.keepAlive);
  EXPECT_TRUE(s.verifyCertificate);
  EXPECT_EQ(s.effectiveDeadline(), 360s);
  s.body = QByteArray(64 * 1024 * 10, 'x');
  // Without a deadline of its own a request gets more time for a larger body: 360 s for an empty
  // one, and 10 s more for these 655360 bytes, which is one second per 64 KiB.
  EXPECT_EQ(s.effectiveDeadline(), 370s);
  // A deadline set by the caller is used as it is, with nothing added for the body.
  s.deadline = 5s;
  EXPECT_EQ(s.effectiveDeadline(), 5s);
}

}  // namespace
