// The HTTP engine against Debian's Apache on loopback: Digest sign-in, the redirect rules (method,
// body and headers kept or dropped, at most 10, never from https to http, nothing of the sign-in
// carried to another host), expired, self-signed and mismatched certificates and TLS 1.0 refused,
// and the block connection's callbacks.
#include "platform/net/HttpBlockConnection.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/HttpRedirect.h"

#include "TestHttpServer.h"
#include "support/ApacheDav.h"
#include "support/TestServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <array>
#include <atomic>

#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;
using skylark::testing::ApacheDav;

namespace {

// Runs the engine against Apache servers started for the tests and compares each result with what
// the server logged about the requests. startPlain sets up the pages, the Digest file and the
// redirects, while startTls starts further servers with a given certificate. Modules and
// configuration have to be set before start(), and a test that expects log lines passes their
// number to seen() so that it does not read too early. The last test needs no server and calls
// redirectFor directly.
constexpr auto kBound = 20s;

// What Apache saw of each request: "ADDRESS METHOD PATH len=… auth=… cookie=… extra=…".
const QString kSeenLog = QStringLiteral("CustomLog @DIR@/seen.log \"%A %m %U len=%{Content-Length}i auth=%{Authorization}i "
                                        "cookie=%{Cookie}i extra=%{X-Extra}i accept=%{Accept}i\"\n");

// An absent log reads as no requests, which is the state before the first one is written.
QStringList seenNow(const ApacheDav& apache) {
  QFile f(apache.dir.filePath(QStringLiteral("seen.log")));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Apache writes a request's line once its answer has gone: the lines, once there are `atLeast`.
QStringList seen(const ApacheDav& apache, int atLeast = 0) {
  (void)skylark::testing::waitFor([&] { return seenNow(apache).size() >= atLeast; });
  // The list is read anew after the wait, so it may hold more than atLeast lines, or fewer after a
  // timeout. The default of 0 is met at once and gives a snapshot.
  return seenNow(apache);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
  f.close();
  // Read permission for others lets the server's account open the file even when the test runs as
  // a different user. The file is closed first so that its bytes are on disk.
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
}

// Listens on 127.0.0.1 and 127.0.0.2; /echo sends back what it is sent (an empty file to a GET); /private/ wants Digest
// (alice / alice-secret); /rNNN redirect to /echo with status NNN; /away307 to /private/ on the
// other address; /loop to itself.
bool startPlain(ApacheDav& apache) {
  // An htdigest line is user:realm:MD5(user:realm:password). The realm is part of the hash, so
  // "skylark" here must match AuthName below or the right password would be refused.
  const QByteArray digest = "alice:skylark:" +
                            QCryptographicHash::hash("alice:skylark:alice-secret", QCryptographicHash::Md5).toHex() + "\n";
  if (!writeFile(apache.dir.filePath(QStringLiteral("digest")), digest) ||
      !writeFile(apache.dir.filePath(QStringLiteral("www/private/note.txt")), "for alice") ||
      !writeFile(apache.dir.filePath(QStringLiteral("www/echo")), ""))
    return false;
  apache.moreModules = {QStringLiteral("alias"), QStringLiteral("auth_digest"), QStringLiteral("reflector")};
  // The second Listen makes the same server reachable under another host address, with no name
  // lookup; %A in the log tells which address a request came in on. The If leaves GET to the empty
  // file on disk and gives other methods to the reflector, so the answer's body shows what
  // arrived.
  apache.moreConf = QStringLiteral("Listen 127.0.0.2:@PORT@\n") + kSeenLog +
                    QStringLiteral("<Location /echo>\n  <If \"%{REQUEST_METHOD} != 'GET'\">\n    SetHandler reflector\n  </If>\n</Location>\n"
                                   "<Directory @DIR@/www/private>\n  AuthType Digest\n  AuthName \"skylark\"\n"
                                   "  AuthDigestProvider file\n  AuthUserFile @DIR@/digest\n  Require valid-user\n</Directory>\n"
                                   "Redirect 301 /r301 /echo\nRedirect 302 /r302 /echo\nRedirect 303 /r303 /echo\n"
                                   "Redirect 307 /r307 /echo\nRedirect 307 /away307 http://127.0.0.2:@PORT@/private/note.txt\n"
                                   "Redirect 302 /loop /loop\n");
  return apache.start(QStringLiteral("alice"), QStringLiteral("alice-secret"));
}

class HttpApacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    if (!startPlain(apache)) SKYLARK_MISSING_PEER(apache.why.toStdString().c_str());
    engine = HttpEngine::create();
  }
  QUrl at(const QString& host, const QString& path) const { return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(apache.port).arg(path)); }
  HttpResult run(HttpRequestSpec s) { return engine->start(std::move(s))->wait(kBound); }

  ApacheDav apache;
  std::shared_ptr<HttpEngine> engine;
};

TEST_F(HttpApacheTest, DigestSignsInOverPlainHttpAndAWrongPasswordGoesOnce) {
  HttpRequestSpec s;
  s.url = at(QStringLiteral("127.0.0.1"), QStringLiteral("/private/note.txt"));
  s.user = QStringLiteral("alice");
  s.password = QStringLiteral("alice-secret");
  s.authMethods = kAuthDigest | kAuthBasic;
  HttpResult r = run(s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, QByteArray("for alice"));
  // Two lines for one call: the first request goes without credentials and draws the challenge,
  // the second answers it.
  QStringList lines = seen(apache, 2);
  ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral(" auth=- "))) << lines[0].toStdString();
  // Apache escapes quotes in logged header values, hence the backslashes in the expected text.
  EXPECT_TRUE(lines[1].contains(QStringLiteral(" auth=Digest username=\\\"alice\\\""))) << lines[1].toStdString();
  EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("alice-secret")));

  s.password = QStringLiteral("wrong");
  r = run(s);
  EXPECT_EQ(r.status, 401);
  EXPECT_TRUE(r.authOffered & kAuthDigest);
  // The first two lines belong to the successful sign-in and are cut off. Of the two new ones a
  // single line may carry a Digest answer, so the refused password was not tried again.
  lines = seen(apache, 4).mid(2);
  EXPECT_EQ(lines.filter(QStringLiteral("auth=Digest")).size(), 1) << lines.join(u'\n').toStdString();
}

TEST_F(HttpApacheTest, RedirectsKeepOrDropTheMethodBodyAndHeadersByTheirStatus) {
  struct Case {
    const char* path;
    bool rfc;
    const char* method;  // of the request that reached /echo
    bool bodyKept;
  };
  const QByteArray body = "ten bytes!";
  // A POST stays a POST with its body after 307, and after 301 or 302 when rfc2616Redirects is
  // set. A 303 turns it into a GET either way.
  for (const Case c : {Case{"/r301", false, "GET", false}, Case{"/r302", false, "GET", false}, Case{"/r303", false, "GET", false},
                       Case{"/r307", false, "POST", true}, Case{"/r301", true, "POST", true}, Case{"/r302", true, "POST", true},
                       Case{"/r303", true, "GET", false}}) {
    // The case before has already waited for both of its lines, so this count is complete and
    // marks where the new lines begin.
    const int before = int(seen(apache).size());
    HttpRequestSpec s;
    s.url = at(QStringLiteral("127.0.0.1"), QString::fromLatin1(c.path));
    s.method = "POST";
    s.body = body;
    s.headers = {{"X-Extra", "kept"}, {"Accept", "text/plain"}, {"Cookie", "owner=1"}, {"Content-Type", "text/plain"}};
    s.followRedirects = true;
    s.rfc2616Redirects = c.rfc;
    const HttpResult r = run(s);
    const std::string what = std::string(c.path) + (c.rfc ? " rfc" : "");
    ASSERT_FALSE(r.error) << what << ": " << r.error.description.toStdString();
    EXPECT_EQ(r.status, 200) << what;
    EXPECT_EQ(r.redirects, 1) << what;
    EXPECT_EQ(r.url.path(), QStringLiteral("/echo")) << what;
    // A repeated POST is reflected with its ten bytes, while a GET receives the empty echo file.
    EXPECT_EQ(r.body, c.bodyKept ? body : QByteArray()) << what;
    const QStringList lines = seen(apache, before + 2).mid(before);
    ASSERT_EQ(lines.size(), 2) << what;
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("127.0.0.1 POST %1 len=10 ").arg(QLatin1String(c.path)))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("cookie=owner=1"))) << lines[0].toStdString();
    const QString second = lines[1];
    // The ten bytes of the body give len=10; a GET without a body sends no Content-Length, which
    // is logged as "-".
    EXPECT_TRUE(second.startsWith(QStringLiteral("127.0.0.1 %1 /echo len=%2 ").arg(QLatin1String(c.method), c.bodyKept ? QStringLiteral("10") : QStringLiteral("-"))))
        << what << ": " << second.toStdString();
    // X-Extra shares the fate of the body, whereas Accept survives in all cases.
    EXPECT_TRUE(second.contains(c.bodyKept ? QStringLiteral("extra=kept") : QStringLiteral("extra=-"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("accept=text/plain"))) << second.toStdString();
    // The owner's cookies were for the first address only.
    EXPECT_TRUE(second.contains(QStringLiteral("cookie=-"))) << second.toStdString();
  }
}

TEST_F(HttpApacheTest, ARedirectToAnotherHostCarriesNothingOfTheSignIn) {
  HttpRequestSpec s;
  s.url = at(QStringLiteral("127.0.0.1"), QStringLiteral("/away307"));
  s.method = "POST";
  s.body = "payload";
  // The sign-in is given twice, as a ready header and as user and password, because both have to
  // be dropped on the way to the other host.
  s.headers = {{"Authorization", "Bearer for-the-first-host"}};
  s.user = QStringLiteral("alice");
  s.password = QStringLiteral("alice-secret");
  s.authMethods = kAuthDigest;
  s.followRedirects = true;
  const HttpResult r = run(s);
  // A 401 is an answer like others: it shows in the status and leaves the error unset.
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  // The other host's challenge goes unanswered: the credentials were given for the first one.
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.url.host(), QStringLiteral("127.0.0.2"));
  const QStringList other = seen(apache, 2).filter(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.2 ")));
  ASSERT_EQ(other.size(), 1) << seen(apache).join(u'\n').toStdString();
  // The 307 keeps the method and the seven bytes of "payload"; auth=- shows that neither form of
  // the sign-in came along.
  EXPECT_TRUE(other[0].startsWith(QStringLiteral("127.0.0.2 POST /private/note.txt len=7 auth=- "))) << other[0].toStdString();
}

TEST_F(HttpApacheTest, TenRedirectsAreFollowedAndTheEleventhFails) {
  HttpRequestSpec s;
  s.url = at(QStringLiteral("127.0.0.1"), QStringLiteral("/loop"));
  s.followRedirects = true;
  const HttpResult r = run(s);
  EXPECT_EQ(r.error.code, kTooManyRedirects);
  EXPECT_EQ(r.error.description, QStringLiteral("The request failed because it redirected too many times"));
  // Ten followed redirects make eleven requests. The eleventh is answered with a redirect too, and
  // that one ends in the error.
  EXPECT_EQ(seen(apache, kMaxRedirects + 1).size(), kMaxRedirects + 1);
  EXPECT_EQ(r.newConnections, 1);  // every leg on the one kept connection

  // With following switched off the same 302 is handed back as a normal answer, with the URL
  // unchanged.
  s.followRedirects = false;
  const HttpResult reported = run(s);
  EXPECT_FALSE(reported.error);
  EXPECT_EQ(reported.status, 302);
  EXPECT_EQ(reported.url.path(), QStringLiteral("/loop"));
}

TEST_F(HttpApacheTest, TheBlockConnectionHandsEachEventToItsCallback) {
  struct Case {
    const char* what;
    QByteArray method;
    QString path;
    bool credentials;  // what the credentials callback answers
    bool cache;
    // How often each callback ran: credentials, fail, challenge, redirect, response, data, cache, finish.
    std::array<int, 8> counts;
  };
  // A full URL on a free port, where no server listens, makes the connection itself fail.
  const QString closed = QStringLiteral("http://127.0.0.1:%1/x").arg(skylark::testing::freePort());
  // The redirected post reports one response, that of the final answer; the 307 goes to the
  // redirect callback instead. With refused credentials the 401 still arrives as response, data
  // and finish. In the cached get the challenge is met by the sign-in, so its callback stays at 0.
  // A failed connection calls didFail and not didFinishLoading.
  for (const Case& c : {Case{"redirected post", "POST", QStringLiteral("/r307"), true, false, {1, 0, 0, 1, 1, 1, 0, 1}},
                        Case{"refused credentials", "GET", QStringLiteral("/private/note.txt"), false, false, {1, 0, 1, 0, 1, 1, 0, 1}},
                        Case{"cached get", "GET", QStringLiteral("/private/note.txt"), true, true, {1, 0, 0, 0, 1, 1, 1, 1}},
                        Case{"nobody there", "GET", closed, true, false, {1, 1, 0, 0, 0, 0, 0, 0}}}) {
    // Atomic, since callbacks may run on another thread than the test. The plain byte arrays below
    // are read only after waitFinished has returned.
    std::array<std::atomic<int>, 8> seenCounts{};
    std::atomic<qint64> sent{0};
    QByteArray finishedWith, dataSeen;
    HttpBlockConnection::Blocks b;
    // The comma operator counts the call and then returns the case's answer.
    b.shouldUseCredentials = [&] { return ++seenCounts[0], c.credentials; };
    b.didFail = [&](const Error&) { ++seenCounts[1]; };
    b.challenged = [&](unsigned offered) {
      ++seenCounts[2];
      EXPECT_TRUE(offered & kAuthDigest);
    };
    b.willSendRequest = [&](const HttpRequestSpec& next, const HttpResult& redirect) -> std::optional<HttpRequestSpec> {
      ++seenCounts[3];
      EXPECT_EQ(redirect.status, 307);
      EXPECT_EQ(next.url.path(), QStringLiteral("/echo"));
      // Handing the proposed request back unchanged lets the redirect go ahead.
      return next;
    };
    b.didReceiveResponse = [&](int, const Headers&) { ++seenCounts[4]; };
    b.didReceiveData = [&](const QByteArray& d) {
      ++seenCounts[5];
      dataSeen += d;
    };
    b.didSendBodyData = [&](qint64 bytes, qint64) { sent = bytes; };
    b.willCacheResponse = [&](const HttpResult& proposed) -> std::optional<HttpResult> {
      ++seenCounts[6];
      // Returning the proposal has the answer stored, which the entry() check at the end relies
      // on.
      return proposed;
    };
    b.didFinishLoading = [&](const QByteArray& body) {
      ++seenCounts[7];
      finishedWith = body;
    };
    HttpRequestSpec s;
    // A case's path either starts with a slash and belongs to the fixture's server, or is already
    // a complete URL.
    s.url = c.path.startsWith(u'/') ? at(QStringLiteral("127.0.0.1"), c.path) : QUrl(c.path);
    s.method = c.method;
    if (c.method == "POST") s.body = "block body";
    s.user = QStringLiteral("alice");
    s.password = QStringLiteral("alice-secret");
    s.authMethods = kAuthDigest;
    // Declared before the cache and the connection, so the folder is removed after both of them
    // are gone.
    QTemporaryDir cacheDir;
    std::shared_ptr<HttpCache> cache;
    if (c.cache) {
      cache = std::make_shared<HttpCache>();
      ASSERT_FALSE(cache->setStoragePath(cacheDir.path()));
    }
    auto connection = HttpBlockConnection::create(engine, s, b, cache);
    connection->start();
    connection->start();  // once only
    ASSERT_TRUE(connection->waitFinished(kBound)) << c.what;
    // The counts are exact, so the second start() would show up here if it ran the request again.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seenCounts[i].load(), c.counts[i]) << c.what << ": callback " << i;
    // The pieces passed to didReceiveData, joined in order, have to equal the body given at the
    // end; with a failed connection both are empty.
    EXPECT_EQ(finishedWith, dataSeen) << c.what;
    EXPECT_TRUE(connection->data().isEmpty()) << c.what;  // cleared once finished
    if (c.method == "POST") {
      // "block body" is ten bytes long, and the callback's last value is the running total.
      EXPECT_EQ(sent.load(), 10) << c.what;
      EXPECT_EQ(finishedWith, QByteArray("block body"));
    }
    if (c.cache) {
      EXPECT_EQ(finishedWith, QByteArray("for alice"));
      EXPECT_TRUE(cache->entry(s.url));
    }
  }
}

// Apache over TLS with `stem`.crt/.key; `extra` as moreConf.
bool startTls(ApacheDav& apache, const QString& cert, const QString& key, const QString& extra = {}) {
  // The alias module provides the Redirect directive that a caller may pass in extra.
  apache.moreModules = {QStringLiteral("alias")};
  apache.moreConf = kSeenLog + extra;
  return apache.start(QStringLiteral("alice"), QStringLiteral("alice-secret"), cert, key);
}

TEST_F(HttpApacheTest, HttpsIsNeverRedirectedToPlainHttp) {
  ApacheDav tls;
  // The redirect leads to the fixture's plain server, which is running. A client that followed it
  // would therefore get an answer and leave a line in that server's log.
  if (!startTls(tls, certFile(QStringLiteral("server.crt")), certFile(QStringLiteral("server.key")),
                QStringLiteral("Redirect 302 /down http://127.0.0.1:%1/echo\n").arg(apache.port)))
    SKYLARK_MISSING_PEER(tls.why.toStdString().c_str());
  HttpRequestSpec s;
  s.url = QUrl(QStringLiteral("https://127.0.0.1:%1/down").arg(tls.port));
  // The test CA is accepted here so that the handshake succeeds and the redirect is what gets
  // refused.
  s.caFile = skylark::testing::TestServers::get().caFile;
  s.followRedirects = true;
  const HttpResult r = run(s);
  EXPECT_EQ(r.error.code, kUnableToCreate);
  EXPECT_TRUE(r.error.description.contains(QStringLiteral("without encryption"))) << r.error.description.toStdString();
  // One request reached the TLS server and none the plain one, so the refusal came before anything
  // was sent unencrypted.
  EXPECT_EQ(seen(tls, 1).size(), 1);
  EXPECT_TRUE(seen(apache).isEmpty());
}

TEST_F(HttpApacheTest, ExpiredSelfSignedMismatchedAndOldTlsAreRefused) {
  const QString ca = skylark::testing::TestServers::get().caFile;
  const QString crt = apache.dir.filePath(QStringLiteral("expired.crt")), key = apache.dir.filePath(QStringLiteral("expired.key"));
  QProcess make;
  // The expired certificate is made anew by a script that gets the test CA's certificate and key;
  // it has to exist before the first server below starts with it.
  make.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_TESTS_DIR "/servers/expired_cert.py"), ca,
                                                  certFile(QStringLiteral("ca.key")), crt, key});
  ASSERT_TRUE(make.waitForFinished(30000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
  struct Case {
    const char* what;
    QString cert, key, host, conf;
  };
  const QString server = certFile(QStringLiteral("server.crt")), serverKey = certFile(QStringLiteral("server.key"));
  // A case changes the certificate, the host name or the protocol and has a server of its own. The
  // TLS 1.0 server needs SECLEVEL=0 because OpenSSL's stricter levels rule that version out;
  // without it the server could not offer the handshake that the client is meant to refuse.
  for (const Case& c : {Case{"expired", crt, key, QStringLiteral("127.0.0.1"), {}},
                        Case{"self-signed", certFile(QStringLiteral("selfsigned.crt")), certFile(QStringLiteral("selfsigned.key")),
                             QStringLiteral("127.0.0.1"), {}},
                        // The certificate names 127.0.0.1 and localhost only.
                        Case{"another name", server, serverKey, QStringLiteral("127.0.0.2"), QStringLiteral("Listen 127.0.0.2:@PORT@\n")},
                        Case{"TLS 1.0 only", server, serverKey, QStringLiteral("127.0.0.1"),
                             QStringLiteral("SSLProtocol -all +TLSv1\nSSLCipherSuite ALL:@SECLEVEL=0\n")}}) {
    ApacheDav tls;
    if (!startTls(tls, c.cert, c.key, c.conf)) SKYLARK_MISSING_PEER(tls.why.toStdString().c_str());
    HttpRequestSpec s;
    s.url = QUrl(QStringLiteral("https://%1:%2/dav/").arg(c.host).arg(tls.port));
    s.caFile = ca;
    const HttpResult r = run(s);
    EXPECT_EQ(r.error.code, kConnectionFailure) << c.what;
    EXPECT_TRUE(r.error.description.contains(QStringLiteral("SSL problem"))) << c.what << ": " << r.error.description.toStdString();
    // The handshake fails before any HTTP is sent, so the server has no request to log.
    EXPECT_TRUE(seen(tls).isEmpty()) << c.what;
  }
  // The same server with the test CA's certificate answers: what failed was the certificate or the version.
  ApacheDav good;
  if (!startTls(good, server, serverKey)) SKYLARK_MISSING_PEER(good.why.toStdString().c_str());
  HttpRequestSpec s;
  s.url = QUrl(QStringLiteral("https://127.0.0.1:%1/dav/").arg(good.port));
  s.caFile = ca;
  EXPECT_FALSE(run(s).error);
}

TEST(HttpRedirectRules, WhatEachAnswerLeadsTo) {
  HttpRequestSpec s;
  // Relative locations resolve against this URL: "/c" replaces the whole path, "d" only the last
  // segment, giving /a/d, and the old query is not carried over.
  s.url = QUrl(QStringLiteral("https://mail.example.com/a/b?q"));
  s.method = "PUT";
  s.body = "x";
  s.followRedirects = true;
  s.user = QStringLiteral("alice");
  s.password = QStringLiteral("pw");
  s.authMethods = kAuthBasic;
  // followed is the number of redirects already taken. With 9 the tenth is still allowed, with 10
  // the step fails. For a failure, next holds the error code as decimal text.
  struct Case {
    int status;
    const char* location;
    int followed;
    RedirectStep::Kind kind;
    const char* next;  // the next URL, or the error's code
  };
  using K = RedirectStep::Kind;
  // Final means that the answer goes to the caller as it is: here 305, 308, a redirect without a
  // location, and a 200 even though it has one. A change from https to http or ftp is a failure
  // instead.
  for (const Case c : {Case{301, "/c", 0, K::Follow, "https://mail.example.com/c"}, Case{302, "d", 0, K::Follow, "https://mail.example.com/a/d"},
                       Case{307, "https://mail.example.com:443/x", 9, K::Follow, "https://mail.example.com:443/x"},
                       Case{307, "/x", 10, K::Fail, "9"}, Case{302, "http://mail.example.com/x", 0, K::Fail, "5"},
                       Case{302, "ftp://mail.example.com/x", 0, K::Fail, "5"}, Case{305, "/x", 0, K::Final, ""},
                       Case{308, "/x", 0, K::Final, ""}, Case{302, "", 0, K::Final, ""}, Case{200, "/x", 0, K::Final, ""}}) {
    const RedirectStep step = redirectFor(s, c.status, c.location, c.followed);
    EXPECT_EQ(int(step.kind), int(c.kind)) << c.status << " " << c.location;
    if (c.kind == K::Follow) {
      EXPECT_EQ(step.next.url.toString().toStdString(), c.next);
    } else if (c.kind == K::Fail) {
      EXPECT_EQ(QString::number(step.error.code).toStdString(), c.next);
    }
  }
  // Within the origin the sign-in stays; at another one it goes.
  EXPECT_EQ(redirectFor(s, 307, "/same", 0).next.user, QStringLiteral("alice"));
  // The other host costs the request its credentials, but a 307 keeps the method, so PUT remains.
  const RedirectStep away = redirectFor(s, 307, "https://other.example.com/", 0);
  EXPECT_TRUE(away.next.user.isEmpty());
  EXPECT_TRUE(away.next.password.isEmpty());
  EXPECT_EQ(away.next.authMethods, unsigned(kAuthNone));
  EXPECT_EQ(away.next.method, QByteArray("PUT"));
  // Without rfc2616Redirects a 302 turns the PUT into a GET.
  EXPECT_EQ(redirectFor(s, 302, "/get", 0).next.method, QByteArray("GET"));
  s.followRedirects = false;
  // With following off, a 301 that was followed above becomes the final answer.
  EXPECT_EQ(int(redirectFor(s, 301, "/c", 0).kind), int(K::Final));
}

}  // namespace
