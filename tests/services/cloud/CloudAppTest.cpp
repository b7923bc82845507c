// CloudApp through a loopback stand-in written from its API reference (tests/servers/
// cloudapp_fake.py, TLS from the test CA): Digest sign-in keeps the password only once the
// account resource took it, and a refused password, a status 500 or a server not there keep what
// was stored; the two-step upload posts the item's fields before the file to the storage origin,
// which gets no credentials, nor does the API's item answer reached through its redirect.
#include "services/cloud/CloudAppLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "CloudPeers.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "support/ApacheDav.h"
#include "support/RequirePeer.h"
#include "support/ScriptServer.h"

namespace skylark::cloud {
namespace {

using skylark::cloud::testing::testCert;
using skylark::testing::waitFor;

// Runs CloudAppLink against a local fake server and judges it by three things: the error or report
// it gives back, the secret left in the store, and the request log the server writes. FakeCloudApp
// starts the server, switches its mode through a file and reads the log. Linking holds the store
// and defaults that successive links share, so a new link over them acts as a restart of the
// program. Its helpers turn callbacks into blocking calls, and a test must start the server first,
// because the links need its port.
struct FakeCloudApp {
  QTemporaryDir dir;
  skylark::testing::ScriptServer server;
  int api = 0, upload = 0;
  QString why;
  QString modeFile() const { return dir.filePath(QStringLiteral("mode")); }
  QString log() const {
    QFile f(dir.filePath(QStringLiteral("requests.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Opening with WriteOnly truncates, so the new mode replaces the old one whole. The file is
  // closed on return, which flushes it before the caller's next request.
  void setMode(const QByteArray& mode) {
    QFile f(modeFile());
    if (f.open(QIODevice::WriteOnly)) f.write(mode);
  }
  bool start() {
    const bool up = server.start(QStringLiteral("cloudapp_fake.py"),
                                 {QStringLiteral("--user"), QStringLiteral("ann@example.org"), QStringLiteral("--password"), QStringLiteral(" app secret "),
                                  QStringLiteral("--cert"), testCert(QStringLiteral("server.crt")), QStringLiteral("--key"), testCert(QStringLiteral("server.key")),
                                  QStringLiteral("--store"), dir.filePath(QStringLiteral("store")), QStringLiteral("--log"),
                                  dir.filePath(QStringLiteral("requests.log")), QStringLiteral("--mode-file"), modeFile()});
    // Two ports are required, the API's first and the upload origin's second. The comma expression
    // stores the reason and then returns false.
    if (!up || server.ports.size() != 2) return why = server.why, false;
    api = server.ports[0];
    upload = server.ports[1];
    return true;
  }
};

// The store is declared after secrets and the defaults after files, because their initializers
// read those folders' paths.
struct Linking {
  QTemporaryDir secrets, files;
  std::shared_ptr<SecretStore> store = std::make_shared<SecretStoreFile>(secrets.path());
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(files.filePath(QStringLiteral("defaults.ini")));
  std::shared_ptr<SerialQueue> answers = SerialQueue::create(QStringLiteral("answers"));

  // Makes a fresh link for the API at this port and returns it once its load has called back. The
  // address is written to the shared defaults before the link is created, and it stays there for
  // later links until another call replaces it.
  std::shared_ptr<CloudAppLink> link(int port) {
    (void)defaults->setValue(QStringLiteral("CloudApp/api"), QStringLiteral("https://127.0.0.1:%1/").arg(port));
    auto l = CloudAppLink::create({store, http::HttpEngine::create(), defaults, answers, {}, skylark::testing::TestServers::get().caFile,
                                   files.path()});
    std::atomic<bool> done = false;
    l->load([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    return l;
  }
  // Waits up to 30 seconds for the answer. The callback may run on another thread, so the mutex
  // guards the optional on both sides. Without an answer the expectation fails and the caller gets
  // an error with code 1, which keeps a timeout from passing as a success.
  Error signIn(const std::shared_ptr<CloudAppLink>& l, const QString& user, const QString& password) {
    std::mutex m;
    std::optional<Error> got;
    l->signIn(user, password, [&](Error e) {
      std::lock_guard lock(m);
      got = e;
    });
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(m);
      return got.has_value();
    }, std::chrono::seconds(30)));
    std::lock_guard lock(m);
    return got.value_or(Error(QStringLiteral("test"), 1, QStringLiteral("no answer")));
  }
  Error signOut(const std::shared_ptr<CloudAppLink>& l) {
    std::mutex m;
    std::optional<Error> got;
    l->signOut([&](Error e) {
      std::lock_guard lock(m);
      got = e;
    });
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(m);
      return got.has_value();
    }));
    std::lock_guard lock(m);
    return got.value_or(Error(QStringLiteral("test"), 1, QStringLiteral("no answer")));
  }
  // Reads the store itself and not the link, so it shows what was really written. The optional is
  // empty when no password is held for this user.
  std::optional<QString> kept() { return store->get(QLatin1String(CloudAppLink::kSecretService), QStringLiteral("ann@example.org")).secret; }
};

TEST(CloudApp, OnlyAPasswordTheAccountResourceTookIsKept) {
  FakeCloudApp fake;
  if (!fake.start()) SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  auto link = l.link(fake.api);
  // The server expects a blank on each side of the password. Leaving them out must be refused with
  // code 5, so trimming anywhere on the way would show here.
  const Error wrong = l.signIn(link, QStringLiteral("ann@example.org"), QStringLiteral("app secret"));
  EXPECT_EQ(wrong.code, 5) << wrong.description.toStdString();
  EXPECT_FALSE(l.kept());
  // The password as typed, blanks and all.
  ASSERT_TRUE(l.signIn(link, QStringLiteral("ann@example.org"), QStringLiteral(" app secret ")).ok());
  EXPECT_EQ(l.kept(), QStringLiteral(" app secret "));
  EXPECT_TRUE(fake.log().contains(QStringLiteral("GET /account auth=yes origin=api"))) << fake.log().toStdString();

  // Each case fails in its own way while the right password is already stored. The middle one
  // sends that same password, so only the status 500 can be the cause of its failure.
  const struct {
    const char* what;
    int port;
    const char* password;
    int code;
    const char* says;
  } cases[] = {
      {"a wrong password", fake.api, "wrong", 5, "refused the user name or password"},
      {"a status 500", fake.api, " app secret ", CloudAppLink::kStatusError, "Internal trouble at the stand-in"},
      {"a server not there", skylark::testing::freePort(), " app secret ", 4, "could not be reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The mode is set on each pass, so the 500 of the second case does not carry over into the
    // third, which puts back "ok".
    fake.setMode(c.code == CloudAppLink::kStatusError ? "fail500" : "ok");
    // The link is made for the case's own port, and this also points the shared defaults at that
    // port.
    const Error e = l.signIn(l.link(c.port), QStringLiteral("ann@example.org"), QLatin1String(c.password));
    EXPECT_EQ(e.code, c.code) << e.description.toStdString();
    EXPECT_TRUE(e.description.contains(QLatin1String(c.says))) << e.description.toStdString();
    EXPECT_EQ(l.kept(), QStringLiteral(" app secret "));
    // A new link at the working address has to come up linked from what is stored, with no
    // sign-in; the failed attempt may have cost neither the password nor the user.
    EXPECT_TRUE(l.link(fake.api)->linked());
  }
  // Plain http is refused before anything is sent.
  (void)l.defaults->setValue(QStringLiteral("CloudApp/api"), QStringLiteral("http://127.0.0.1:%1/").arg(fake.api));
  auto plain = CloudAppLink::create({l.store, http::HttpEngine::create(), l.defaults, l.answers, {}, {}, {}});
  std::atomic<bool> loaded = false;
  plain->load([&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded.load(); }));
  // The password is still stored at this point, so it is the plain address that keeps this link
  // from being linked.
  EXPECT_FALSE(plain->linked());
  EXPECT_TRUE(l.signIn(plain, QStringLiteral("ann@example.org"), QStringLiteral(" app secret ")).description.contains(QStringLiteral("https only")));
  // Sign Out forgets the password and the user: the next start is signed out.
  ASSERT_TRUE(l.signOut(l.link(fake.api)).ok());
  EXPECT_FALSE(l.kept());
  EXPECT_FALSE(l.link(fake.api)->linked());
  EXPECT_FALSE(l.link(fake.api)->client());
}

TEST(CloudApp, TheTwoStepUploadSendsTheFieldsThenTheFileAndNoCredentialsToAnotherOrigin) {
  FakeCloudApp fake;
  if (!fake.start()) SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  auto link = l.link(fake.api);
  ASSERT_TRUE(l.signIn(link, QStringLiteral("ann@example.org"), QStringLiteral(" app secret ")).ok());
  QTemporaryDir fixtures;
  const QString path = fixtures.filePath(QStringLiteral("plan.pdf"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // 400 * 1024 is 409600 bytes, the count the upload line in the log must show.
  const QByteArray bytes(400 * 1024, 'p');
  f.write(bytes);
  // Closing flushes the data, so the upload reads the file at its full size.
  f.close();

  std::mutex m;
  QList<CloudReport> reports;
  const auto client = link->client();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->serviceName(), "CloudApp");
  const auto job = client->upload(path, [&](const CloudReport& r) {
    std::lock_guard lock(m);
    reports << r;
  });
  // Any report other than Progress ends the upload, so waiting for one covers failure as well as
  // success; the kind is checked afterwards.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(m);
    return !reports.isEmpty() && reports.last().kind != CloudReport::Kind::Progress;
  }, std::chrono::seconds(60)));
  // Held to the end of the test, as the reports are read without a copy.
  std::lock_guard lock(m);
  ASSERT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
  EXPECT_TRUE(reports.last().link.toString().startsWith(QStringLiteral("https://cl.ly/"))) << reports.last().link.toString().toStdString();
  const QString log = fake.log();
  EXPECT_TRUE(log.contains(QStringLiteral("GET /items/new auth=yes origin=api"))) << log.toStdString();
  // The fields are listed in the order they were sent, and the file has to come last. The upload
  // origin must see no credentials, although the request for the new item just before carried
  // them.
  EXPECT_TRUE(log.contains(QStringLiteral("POST /upload auth=no origin=upload fields=acl,key,success_action_redirect,file bytes=409600")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("GET /items/s3 auth=no origin=api"))) << log.toStdString();
  // Searched without the outer blanks, so the password would be found with or without them.
  EXPECT_FALSE(log.contains(QStringLiteral("app secret")));
}

}  // namespace
}  // namespace skylark::cloud
