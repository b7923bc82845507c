// Droplr through a loopback stand-in of its API (tests/servers/droplr_fake.py, TLS from the test
// CA) that checks each request's signature: the sign-in keeps only the password's SHA-1 digest,
// and only once the account was read; a wrong password or a server not there keep what was
// stored; the upload reports its progress and ends as the drop's link, or fails with the answer.
#include "services/cloud/DroplrLink.h"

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

const QString kPublic = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString kPrivate = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");

struct FakeDroplr {
  QTemporaryDir dir;
  skylark::testing::ScriptServer server;
  int port = 0;
  QString why;
  QString log() const {
    QFile f(dir.filePath(QStringLiteral("requests.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  void setMode(const QByteArray& mode) {
    QFile f(dir.filePath(QStringLiteral("mode")));
    if (f.open(QIODevice::WriteOnly)) f.write(mode);
  }
  bool start() {
    const bool up = server.start(QStringLiteral("droplr_fake.py"),
                                 {QStringLiteral("--public-key"), kPublic, QStringLiteral("--private-key"), kPrivate, QStringLiteral("--email"),
                                  QStringLiteral("ann@example.org"), QStringLiteral("--password"), QStringLiteral("drop secret "), QStringLiteral("--cert"),
                                  testCert(QStringLiteral("server.crt")), QStringLiteral("--key"), testCert(QStringLiteral("server.key")),
                                  QStringLiteral("--store"), dir.filePath(QStringLiteral("store")), QStringLiteral("--log"),
                                  dir.filePath(QStringLiteral("requests.log")), QStringLiteral("--mode-file"), dir.filePath(QStringLiteral("mode"))});
    port = up ? server.ports[0] : 0;
    return up || (why = server.why, false);
  }
};

struct Linking {
  QTemporaryDir secrets, files;
  std::shared_ptr<SecretStore> store = std::make_shared<SecretStoreFile>(secrets.path());
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(files.filePath(QStringLiteral("defaults.ini")));
  std::shared_ptr<SerialQueue> answers = SerialQueue::create(QStringLiteral("answers"));

  std::shared_ptr<DroplrLink> link(int port, bool keys = true) {
    (void)defaults->setValue(QStringLiteral("Droplr/publicKey"), keys ? kPublic : QString());
    (void)defaults->setValue(QStringLiteral("Droplr/privateKey"), kPrivate);
    (void)defaults->setValue(QStringLiteral("Droplr/endpoint"), QStringLiteral("https://127.0.0.1:%1/").arg(port));
    auto l = DroplrLink::create({store, http::HttpEngine::create(), defaults, answers, {}, skylark::testing::TestServers::get().caFile});
    std::atomic<bool> done = false;
    l->load([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    return l;
  }
  Error signIn(const std::shared_ptr<DroplrLink>& l, const QString& password) {
    std::mutex m;
    std::optional<Error> got;
    l->signIn(QStringLiteral("ann@example.org"), password, [&](Error e) {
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
  Error signOut(const std::shared_ptr<DroplrLink>& l) {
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
  std::optional<QString> kept() { return store->get(QLatin1String(DroplrLink::kSecretService), QStringLiteral("ann@example.org")).secret; }
  QList<CloudReport> upload(const std::shared_ptr<DroplrLink>& l, const QString& path) {
    std::mutex m;
    QList<CloudReport> got;
    const auto client = l->client();
    if (!client) return {};
    const auto job = client->upload(path, [&](const CloudReport& r) {
      std::lock_guard lock(m);
      got << r;
    });
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(m);
      return !got.isEmpty() && got.last().kind != CloudReport::Kind::Progress;
    }, std::chrono::seconds(60)));
    std::lock_guard lock(m);
    return got;
  }
};

TEST(Droplr, OnlyTheDigestOfAPasswordTheServiceTookIsKept) {
  FakeDroplr fake;
  if (!fake.start()) SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  EXPECT_FALSE(l.link(fake.port, false)->offered()) << "offered without the application's keys";
  auto link = l.link(fake.port);
  EXPECT_TRUE(link->offered());
  const Error wrong = l.signIn(link, QStringLiteral("drop secret"));
  EXPECT_EQ(wrong.code, 5) << wrong.description.toStdString();
  EXPECT_FALSE(l.kept());
  ASSERT_TRUE(l.signIn(link, QStringLiteral("drop secret ")).ok());
  EXPECT_EQ(l.kept(), DroplrLink::passwordDigest(QStringLiteral("drop secret ")));
  EXPECT_EQ(l.kept()->size(), 40);
  EXPECT_TRUE(fake.log().contains(QStringLiteral("GET /account.json signed=yes"))) << fake.log().toStdString();
  // A wrong password and a server not there leave the stored digest working.
  EXPECT_EQ(l.signIn(link, QStringLiteral("other")).code, 5);
  EXPECT_EQ(l.signIn(l.link(skylark::testing::freePort()), QStringLiteral("drop secret ")).code, 4);
  auto again = l.link(fake.port);
  EXPECT_TRUE(again->linked());
  EXPECT_EQ(l.kept(), DroplrLink::passwordDigest(QStringLiteral("drop secret ")));
  EXPECT_EQ(DroplrLink::passwordDigest(QString()), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
  // Sign Out forgets the digest and the address: the next start is signed out.
  ASSERT_TRUE(l.signOut(again).ok());
  EXPECT_FALSE(l.kept());
  EXPECT_FALSE(l.link(fake.port)->linked());
  EXPECT_FALSE(l.link(fake.port)->client());
}

TEST(Droplr, AnUploadReportsItsProgressThenTheDropsLinkOrTheFailure) {
  FakeDroplr fake;
  if (!fake.start()) SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  auto link = l.link(fake.port);
  ASSERT_TRUE(l.signIn(link, QStringLiteral("drop secret ")).ok());
  QTemporaryDir fixtures;
  const QString path = fixtures.filePath(QStringLiteral("a b#1.pdf"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray bytes(3 << 20, 'd');
  f.write(bytes);
  f.close();
  const QList<CloudReport> reports = l.upload(link, path);
  ASSERT_FALSE(reports.isEmpty());
  ASSERT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
  EXPECT_TRUE(reports.last().link.toString().startsWith(QStringLiteral("https://d.pr/f/")));
  ASSERT_GE(reports.size(), 2) << "no progress was reported";
  EXPECT_EQ(reports[reports.size() - 2].sent, 3 << 20);
  EXPECT_EQ(reports[reports.size() - 2].total, 3 << 20);
  EXPECT_TRUE(fake.log().contains(QStringLiteral("POST /files.json signed=yes name=a b#1.pdf bytes=3145728"))) << fake.log().toStdString();

  fake.setMode("fail500");
  const QList<CloudReport> failed = l.upload(link, path);
  ASSERT_FALSE(failed.isEmpty());
  EXPECT_EQ(failed.last().kind, CloudReport::Kind::Failed);
  EXPECT_TRUE(failed.last().error.contains(QStringLiteral("Droplr answered 500"))) << failed.last().error.toStdString();
  EXPECT_TRUE(l.link(fake.port)->linked()) << "a failed upload signed the account out";
}

}  // namespace
}  // namespace skylark::cloud
