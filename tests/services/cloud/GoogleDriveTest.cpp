// Google Drive through a loopback stand-in written from its API v3 reference (tests/servers/
// google_drive_fake.py, TLS from the test CA): a token the about call refuses is not kept; the
// account is named by its address; an upload is resumable, names the file and its type, reports
// its progress, and ends as the file's web link once a link-only permission (anyone, reader, not
// discoverable) was given; a token Drive refuses is renewed once and the upload goes on; a second
// upload of a file going up is refused; unlinking stops it with a report and forgets the tokens.
#include "services/cloud/GoogleDriveLink.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <optional>

#include "CloudPeers.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "support/RequirePeer.h"
#include "support/ScriptServer.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"

namespace skylark::cloud {
namespace {

using skylark::cloud::testing::testCert;
using skylark::testing::waitFor;

// Handed to the server as an accepted token, next to "ya29.renewed". "ya29.old" is registered as
// expired, and "ya29.wrong" is not registered at all.
const QString kToken = QStringLiteral("ya29.test-token");

// Fixture holding the server, the stores and a count of token renewals. The links it makes keep a
// pointer to it through their renewal callback, so it has to outlive them. start() comes before
// make(), which needs the server's port.
struct Drive {
  QTemporaryDir dir, secrets, files;
  skylark::testing::ScriptServer server;
  std::shared_ptr<SecretStore> store = std::make_shared<SecretStoreFile>(secrets.path());
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(files.filePath(QStringLiteral("defaults.ini")));
  std::shared_ptr<SerialQueue> answers = SerialQueue::create(QStringLiteral("answers"));
  std::atomic<int> renewals = 0;
  QString why;

  bool start() {
    const bool up = server.start(QStringLiteral("google_drive_fake.py"),
                                 {QStringLiteral("--token"), kToken, QStringLiteral("--token"), QStringLiteral("ya29.renewed"),
                                  QStringLiteral("--expired"), QStringLiteral("ya29.old"), QStringLiteral("--cert"), testCert(QStringLiteral("server.crt")),
                                  QStringLiteral("--key"), testCert(QStringLiteral("server.key")), QStringLiteral("--store"), dir.filePath(QStringLiteral("store")),
                                  QStringLiteral("--log"), dir.filePath(QStringLiteral("requests.log")),
                                  QStringLiteral("--hold"), hold()});
    // Exactly one port is expected. On failure the comma expression stores the server's reason in
    // why and returns false.
    if (!up || server.ports.size() != 1) return why = server.why, false;
    return true;
  }
  QString hold() const { return dir.filePath(QStringLiteral("let-go")); }
  // Creating this file releases uploads the server is holding; removing it makes the server hold
  // the next ones. This lets the test decide when an upload can finish.
  void letGo() const { QFile(hold()).open(QIODevice::WriteOnly); }
  QString log() const {
    QFile f(dir.filePath(QStringLiteral("requests.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Returns a new link, already loaded, over the shared stores, so calling it again acts as the
  // next start of the program.
  std::shared_ptr<GoogleDriveLink> make() {
    // Both addresses go into the defaults before the link is created and loaded, so its requests
    // go to the loopback server.
    const QString at = QStringLiteral("https://127.0.0.1:%1/").arg(server.ports.value(0));
    (void)defaults->setValue(QStringLiteral("GoogleDrive/api"), at);
    (void)defaults->setValue(QStringLiteral("GoogleDrive/content"), at);
    auto l = GoogleDriveLink::create({store, http::HttpEngine::create(), defaults, answers, {}, skylark::testing::TestServers::get().caFile,
                                      [this](const QString&, std::function<void(Error, BrowserTokens)> done) {
                                        // Replaces the real renewal: it counts the call and
                                        // answers at once with a token the server accepts. The
                                        // refresh token is left empty in the answer.
                                        ++renewals;
                                        done(Error::none(), BrowserTokens{QStringLiteral("ya29.renewed"), {}, 3600});
                                      }});
    std::atomic<bool> done = false;
    l->load([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    return l;
  }
  Error wait(const std::function<void(std::function<void(Error)>)>& call) { return skylark::cloud::testing::answerOf(call); }
  // Empty when nothing is stored under that name, so it serves both to compare a token and to
  // check that one is gone.
  std::optional<QString> kept(const char* name = "token") {
    return store->get(QLatin1String(GoogleDriveLink::kSecretService), QLatin1String(name)).secret;
  }
  QString file(const QString& name, qsizetype size) {
    QFile f(files.filePath(name));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QByteArray(size, 'g'));
    return f.fileName();
  }
};

// Reports of one upload, gathered until the last one.
struct Heard {
  // Guards got, which upload callbacks fill while the test thread polls. The callback from
  // report() points to this object, so it must live until its upload has ended.
  std::mutex m;
  QList<CloudReport> got;
  CloudClient::Report report() {
    return [this](const CloudReport& r) {
      std::lock_guard lock(m);
      got << r;
    };
  }
  bool ended() {
    std::lock_guard lock(m);
    return !got.isEmpty() && got.last().kind != CloudReport::Kind::Progress;
  }
  CloudReport last() {
    std::lock_guard lock(m);
    // On an empty list the index is -1, and value() then returns a default-constructed report
    // instead of reading out of range.
    return got.value(got.size() - 1);
  }
};

TEST(GoogleDrive, AnUploadEndsAsALinkOnlyLinkAfterOneRenewalAndUnlinkingStopsTheNext) {
  Drive d;
  if (!d.start()) SKYLARK_MISSING_PEER(d.why.toStdString());
  auto link = d.make();
  EXPECT_FALSE(link->linked());
  // The server does not know this token, so linking fails. The next two checks show that the
  // refused token was neither stored nor used to make a client.
  EXPECT_EQ(d.wait([&](auto done) { link->link(BrowserTokens{QStringLiteral("ya29.wrong"), {}, 0}, done); }).code, 5);
  EXPECT_FALSE(d.kept());
  EXPECT_FALSE(link->client());
  ASSERT_TRUE(d.wait([&](auto done) { link->link(BrowserTokens{kToken, QStringLiteral("rt-1"), 3600}, done); }).ok());
  EXPECT_EQ(link->account(), QStringLiteral("ann@example.org"));
  EXPECT_EQ(d.make()->account(), QStringLiteral("ann@example.org")) << "the next start is linked";
  EXPECT_TRUE(d.log().contains(QStringLiteral("GET /drive/v3/about auth=yes"))) << d.log().toStdString();

  // Drive calls the kept token expired: renewed once, and the upload goes on with the new one.
  (void)d.store->set(QLatin1String(GoogleDriveLink::kSecretService), QStringLiteral("token"), QStringLiteral("ya29.old"));
  const QString path = d.file(QStringLiteral("route plan é.txt"), 2 << 20);
  const auto client = link->client();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->serviceName(), QStringLiteral("Google Drive"));
  Heard first;
  // Released in advance, so that this first upload runs through without being held.
  d.letGo();
  const auto job = client->upload(path, first.report());
  ASSERT_TRUE(waitFor([&] { return first.ended(); }, std::chrono::seconds(60)));
  ASSERT_EQ(first.last().kind, CloudReport::Kind::Finished) << first.last().error.toStdString();
  EXPECT_TRUE(first.last().link.toString().startsWith(QStringLiteral("https://drive.google.com/file/d/"))) << first.last().link.toString().toStdString();
  // One refusal leads to one renewal, and the new token replaces the old one in the store. More
  // than one would mean the upload kept asking.
  EXPECT_EQ(d.renewals.load(), 1);
  EXPECT_EQ(d.kept(), QStringLiteral("ya29.renewed"));
  {
    std::lock_guard lock(first.m);
    ASSERT_GE(first.got.size(), 2) << "no progress was reported";
    EXPECT_EQ(first.got[first.got.size() - 2].sent, 2 << 20);
  }
  const QString log = d.log();
  // The expired token is tried once; the same request then follows with auth=yes. The log is
  // matched as text, so the key order and spacing of the JSON body count too.
  EXPECT_EQ(log.count(QStringLiteral("POST /upload/drive/v3/files auth=expired")), 1) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("POST /upload/drive/v3/files auth=yes body={\"mimeType\":\"text/plain\",\"name\":\"route plan é.txt\"}")))
      << log.toStdString();
  // One PUT carries all 2 << 20 = 2097152 bytes.
  EXPECT_TRUE(log.contains(QStringLiteral("PUT /upload/drive/v3/files auth=yes bytes=%1").arg(2 << 20))) << log.toStdString();
  // The file's id is assigned by the server, so a pattern takes its place while the body of the
  // permission is matched exactly.
  EXPECT_TRUE(log.contains(QRegularExpression(
      QStringLiteral("POST /drive/v3/files/\\w+/permissions auth=yes body=\\{\"allowFileDiscovery\":false,\"role\":\"reader\",\"type\":\"anyone\"\\}"))))
      << log.toStdString();
  QFile stored(QDir(d.dir.filePath(QStringLiteral("store"))).filePath(QStringLiteral("route plan é.txt")));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.size(), 2 << 20);
  EXPECT_EQ(GoogleDriveLink::mimeTypeOf(QStringLiteral("blob.unknownext")), QStringLiteral("application/octet-stream"));

  // A file going up (its bytes held by Drive) is not sent twice; unlinking stops it with one
  // report, and forgets the tokens.
  QFile::remove(d.hold());
  const QString big = d.file(QStringLiteral("big.bin"), 1000);
  Heard held, again;
  const auto running = client->upload(big, held.report());
  // Sent while the first is still held, so the refusal depends on the file being in progress and
  // not on timing.
  const auto twice = client->upload(big, again.report());
  ASSERT_TRUE(waitFor([&] { return again.ended(); }));
  EXPECT_EQ(again.last().error, QStringLiteral("big.bin is being uploaded to Google Drive already."));
  // The refused attempt leaves no second entry and does not remove the first one's.
  EXPECT_EQ(link->uploading(), QStringList{BrowserLinkedAccount::uploadKey(big)});
  // Signing out comes before letGo(), since a released upload could finish and report a link
  // instead of the unlinking.
  ASSERT_TRUE(d.wait([&](auto done) { link->signOut(done); }).ok());
  ASSERT_TRUE(waitFor([&] { return held.ended(); }));
  EXPECT_EQ(held.last().error, QStringLiteral("Google Drive was unlinked, so big.bin was not uploaded."));
  d.letGo();
  EXPECT_FALSE(d.kept());
  // The refresh token is stored under its own name and has to go as well, or it could still be
  // used to obtain a new access token.
  EXPECT_FALSE(d.kept("refresh"));
  EXPECT_FALSE(link->client());
  EXPECT_FALSE(d.make()->linked());
}

}  // namespace
}  // namespace skylark::cloud
