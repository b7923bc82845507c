// Dropbox through a loopback stand-in written from its API v2 reference (tests/servers/
// dropbox_fake.py, TLS from the test CA): a token the account call refuses is not kept; an
// upload names its path in an ASCII Dropbox-API-Arg, takes a free name when one is used, reports
// its progress and ends as the file's shared link; the link of a path that has one already is
// that link; signing out forgets the token and the next upload is refused before any request. A
// file over the single upload limit (lowered here) goes up in an upload session, chunk by chunk.
#include "services/cloud/DropboxLink.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <mutex>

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

const QString kToken = QStringLiteral("sl.test-token-ABC");

struct FakeDropbox {
  QTemporaryDir dir;
  skylark::testing::ScriptServer server;
  int port = 0;
  QString why;
  QString store() const { return dir.filePath(QStringLiteral("store")); }
  QString log() const {
    QFile f(dir.filePath(QStringLiteral("requests.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  bool start(const QStringList& more = {}) {
    const bool up = server.start(QStringLiteral("dropbox_fake.py"),
                                 QStringList{QStringLiteral("--token"), kToken, QStringLiteral("--cert"), testCert(QStringLiteral("server.crt")),
                                  QStringLiteral("--key"), testCert(QStringLiteral("server.key")), QStringLiteral("--store"), store(),
                                  QStringLiteral("--log"), dir.filePath(QStringLiteral("requests.log"))} + more);
    if (!up || server.ports.size() != 1) return why = server.why, false;
    port = server.ports[0];
    return true;
  }
};

struct Linking {
  QTemporaryDir secrets, files;
  std::shared_ptr<SecretStore> store = std::make_shared<SecretStoreFile>(secrets.path());
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(files.filePath(QStringLiteral("defaults.ini")));
  std::shared_ptr<SerialQueue> answers = SerialQueue::create(QStringLiteral("answers"));

  std::shared_ptr<DropboxLink> make(int port, decltype(DropboxLink::Ports::refresh) refresh = {}) {
    const QString at = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    (void)defaults->setValue(QStringLiteral("Dropbox/api"), at);
    (void)defaults->setValue(QStringLiteral("Dropbox/content"), at);
    auto l = DropboxLink::create(
        {store, http::HttpEngine::create(), defaults, answers, {}, skylark::testing::TestServers::get().caFile, std::move(refresh)});
    std::atomic<bool> done = false;
    l->load([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    return l;
  }
  Error wait(const std::function<void(std::function<void(Error)>)>& call) { return skylark::cloud::testing::answerOf(call); }
  std::optional<QString> kept() { return store->get(QLatin1String(DropboxLink::kSecretService), QStringLiteral("token")).secret; }
  QList<CloudReport> upload(const std::shared_ptr<DropboxLink>& l, const QString& path) {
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

TEST(Dropbox, OnlyATokenTheAccountCallTookIsKeptAndUploadsEndAsSharedLinks) {
  FakeDropbox fake;
  if (!fake.start()) SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  auto link = l.make(fake.port);
  EXPECT_FALSE(link->linked());
  EXPECT_EQ(l.wait([&](auto done) { link->link(QStringLiteral("sl.wrong"), done); }).code, 5);
  EXPECT_FALSE(l.kept());
  EXPECT_FALSE(link->client());
  ASSERT_TRUE(l.wait([&](auto done) { link->link(kToken, done); }).ok());
  EXPECT_EQ(l.kept(), kToken);
  EXPECT_EQ(link->account(), QStringLiteral("Ann Example"));
  EXPECT_EQ(l.make(fake.port)->account(), QStringLiteral("Ann Example")) << "the next start is linked";

  const QString path = l.files.filePath(QStringLiteral("plan é #1.pdf"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray bytes(3 << 20, 'd');
  f.write(bytes);
  f.close();
  const QList<CloudReport> first = l.upload(link, path);
  ASSERT_FALSE(first.isEmpty());
  ASSERT_EQ(first.last().kind, CloudReport::Kind::Finished) << first.last().error.toStdString();
  EXPECT_TRUE(first.last().link.toString().startsWith(QStringLiteral("https://www.dropbox.com/s/")));
  ASSERT_GE(first.size(), 2) << "no progress was reported";
  EXPECT_EQ(first[first.size() - 2].sent, 3 << 20);
  EXPECT_EQ(first[first.size() - 2].total, 3 << 20);
  EXPECT_TRUE(fake.log().contains(QStringLiteral("/2/files/upload auth=yes arg={\"path\":\"/plan \\u00e9 #1.pdf\",\"mode\":\"add\"")))
      << fake.log().toStdString();
  QFile stored(QDir(fake.store()).filePath(QStringLiteral("plan é #1.pdf")));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), bytes);

  // The same name again is stored under a free one, with a link of its own.
  const QList<CloudReport> second = l.upload(link, path);
  ASSERT_EQ(second.last().kind, CloudReport::Kind::Finished) << second.last().error.toStdString();
  EXPECT_NE(second.last().link, first.last().link);
  EXPECT_TRUE(QFile::exists(QDir(fake.store()).filePath(QStringLiteral("plan é #1 (2).pdf"))));

  ASSERT_TRUE(l.wait([&](auto done) { link->signOut(done); }).ok());
  EXPECT_FALSE(l.kept());
  EXPECT_FALSE(link->client());
  EXPECT_FALSE(l.make(fake.port)->linked());
}

// The token address as the link reaches it: each renewal asked is recorded and answered when the
// test says, from the tokens it was given.
struct Renewals {
  std::mutex m;
  QStringList asked;  // the refresh tokens sent
  QList<std::function<void(Error, DropboxTokens)>> open;
  QList<std::pair<Error, DropboxTokens>> answers;
  bool hold = false;
  decltype(DropboxLink::Ports::refresh) port() {
    return [this](const QString& refresh, std::function<void(Error, DropboxTokens)> done) {
      std::lock_guard lock(m);
      asked << refresh;
      open << std::move(done);
      if (!hold) answerAll();
    };
  }
  void answerAll() {
    while (!open.isEmpty() && !answers.isEmpty()) {
      const auto [e, t] = answers.takeFirst();
      open.takeFirst()(e, t);
    }
  }
  void release() {
    std::lock_guard lock(m);
    hold = false;
    answerAll();
  }
  qsizetype count() {
    std::lock_guard lock(m);
    return asked.size();
  }
};

// A file of `bytes` in `dir`; its path, empty when it could not be written.
QString writtenFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}

QString madeFile(const QTemporaryDir& dir, const QString& name, qsizetype size) { return writtenFile(dir, name, QByteArray(size, 'r')); }

// An access token the service calls expired, or one within a minute of its end, is renewed with
// the refresh token and the upload goes on; uploads waiting at once share one renewal; a renewal
// the token address refuses fails the upload saying to link again, with no token in the words.
TEST(Dropbox, AnExpiredOrEndingTokenIsRenewedOnceAndTheUploadGoesOn) {
  FakeDropbox fake;
  if (!fake.start({QStringLiteral("--token"), QStringLiteral("sl.renewed-1"), QStringLiteral("--expired"), QStringLiteral("sl.old")}))
    SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  Renewals renewals;
  auto link = l.make(fake.port, renewals.port());
  ASSERT_TRUE(l.wait([&](auto done) { link->link(DropboxTokens{kToken, QStringLiteral("rt-1"), 4 * 3600}, done); }).ok());
  const auto secret = [&](const char* name) {
    return l.store->get(QLatin1String(DropboxLink::kSecretService), QLatin1String(name)).secret.value_or(QString());
  };
  EXPECT_EQ(secret("refresh"), QStringLiteral("rt-1"));
  const qint64 ends = l.defaults->value(QStringLiteral("Dropbox/expires")).toLongLong();
  EXPECT_NEAR(double(ends - QDateTime::currentMSecsSinceEpoch()), 4 * 3600 * 1000.0, 60 * 1000.0);
  QTemporaryDir files;

  // The service calls the kept token expired: renewed, and the upload sent again with the new one.
  (void)l.store->set(QLatin1String(DropboxLink::kSecretService), QStringLiteral("token"), QStringLiteral("sl.old"));
  renewals.answers << std::pair{Error::none(), DropboxTokens{QStringLiteral("sl.renewed-1"), QStringLiteral("rt-2"), 3600}};
  QList<CloudReport> reports = l.upload(link, madeFile(files, QStringLiteral("one.bin"), 200 * 1024));
  ASSERT_FALSE(reports.isEmpty());
  ASSERT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
  EXPECT_EQ(renewals.asked, QStringList{QStringLiteral("rt-1")});
  EXPECT_EQ(secret("token"), QStringLiteral("sl.renewed-1"));
  EXPECT_EQ(secret("refresh"), QStringLiteral("rt-2")) << "a refresh token the renewal sent replaces the old one";
  EXPECT_EQ(fake.log().count(QStringLiteral("/2/files/upload auth=expired")), 1) << fake.log().toStdString();

  // Two uploads while the token is within a minute of its end: one renewal before either is sent.
  (void)l.defaults->setValue(QStringLiteral("Dropbox/expires"), QDateTime::currentMSecsSinceEpoch() + 20 * 1000);
  renewals.hold = true;
  renewals.answers << std::pair{Error::none(), DropboxTokens{kToken, {}, 3600}};
  std::mutex m;
  QList<CloudReport> first, second;
  const auto client = link->client();
  ASSERT_TRUE(client);
  const auto a = client->upload(madeFile(files, QStringLiteral("two.bin"), 1000), [&](const CloudReport& r) {
    std::lock_guard lock(m);
    first << r;
  });
  ASSERT_TRUE(waitFor([&] { return renewals.count() == 2; }));
  // Asked while the renewal runs: it waits for that one.
  const auto b = client->upload(madeFile(files, QStringLiteral("three.bin"), 1000), [&](const CloudReport& r) {
    std::lock_guard lock(m);
    second << r;
  });
  renewals.release();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(m);
    return !first.isEmpty() && first.last().kind != CloudReport::Kind::Progress && !second.isEmpty() &&
           second.last().kind != CloudReport::Kind::Progress;
  }, std::chrono::seconds(60)));
  EXPECT_EQ(first.last().kind, CloudReport::Kind::Finished) << first.last().error.toStdString();
  EXPECT_EQ(second.last().kind, CloudReport::Kind::Finished) << second.last().error.toStdString();
  EXPECT_EQ(renewals.count(), 2) << "the second upload asked a renewal of its own";
  EXPECT_EQ(link->renewals(), 2);
  EXPECT_EQ(secret("token"), kToken);
  EXPECT_EQ(secret("refresh"), QStringLiteral("rt-2")) << "a renewal without a refresh token keeps the one there";

  // The token address refuses: the upload fails, saying to link again, without a token in its words.
  (void)l.store->set(QLatin1String(DropboxLink::kSecretService), QStringLiteral("token"), QStringLiteral("sl.old"));
  renewals.answers << std::pair{Error(QStringLiteral("OAuth"), 1, QStringLiteral("The sign-in server refused: invalid_grant")), DropboxTokens{}};
  reports = l.upload(link, madeFile(files, QStringLiteral("four.bin"), 1000));
  ASSERT_FALSE(reports.isEmpty());
  ASSERT_EQ(reports.last().kind, CloudReport::Kind::Failed);
  EXPECT_TRUE(reports.last().error.contains(QStringLiteral("Link Dropbox again"))) << reports.last().error.toStdString();
  for (const QString& token : {QStringLiteral("sl.old"), QStringLiteral("rt-2"), kToken})
    EXPECT_FALSE(reports.last().error.contains(token)) << reports.last().error.toStdString();
  EXPECT_EQ(secret("refresh"), QStringLiteral("rt-2")) << "a refused renewal changed the kept refresh token";

  ASSERT_TRUE(l.wait([&](auto done) { link->signOut(done); }).ok());
  EXPECT_TRUE(secret("refresh").isEmpty()) << "sign-out kept the refresh token";
  EXPECT_FALSE(l.defaults->contains(QStringLiteral("Dropbox/expires")));
}

TEST(Dropbox, AnExistingSharedLinkIsTheLinkAndAnAddressThatIsNotHttpsIsRefused) {
  FakeDropbox fake;
  const QString existing = QStringLiteral("https://www.dropbox.com/s/existing0001/notes.txt?dl=0");
  if (!fake.start({QStringLiteral("--existing-link"), existing})) SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  (void)l.store->set(QLatin1String(DropboxLink::kSecretService), QStringLiteral("token"), kToken);
  (void)l.defaults->setValue(QStringLiteral("Dropbox/account"), QStringLiteral("Ann Example"));
  auto link = l.make(fake.port);
  ASSERT_TRUE(link->linked());
  const QString path = l.files.filePath(QStringLiteral("notes.txt"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("notes");
  f.close();
  const QList<CloudReport> reports = l.upload(link, path);
  ASSERT_FALSE(reports.isEmpty());
  ASSERT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
  EXPECT_EQ(reports.last().link, QUrl(existing)) << "409 shared_link_already_exists names the link";
  const QString log = fake.log();
  EXPECT_EQ(log.count(QStringLiteral("/2/sharing/create_shared_link_with_settings auth=yes")), 1) << log.toStdString();

  (void)l.defaults->setValue(QStringLiteral("Dropbox/api"), QStringLiteral("http://127.0.0.1:%1/").arg(fake.port));
  std::atomic<bool> done = false;
  link->load([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_FALSE(link->linked()) << "a plain http address is never spoken to with the token";
  EXPECT_NE(l.wait([&](auto d) { link->link(kToken, d); }).code, 0);
}

// Reports of uploads the test starts and leaves running, each kept by its own list.
struct Running {
  std::mutex m;
  QList<QList<CloudReport>> got;
  std::shared_ptr<CloudUpload> start(const std::shared_ptr<CloudClient>& client, const QString& path) {
    qsizetype at = 0;
    {
      std::lock_guard lock(m);
      at = got.size();
      got.append(QList<CloudReport>());
    }
    return client->upload(path, [this, at](const CloudReport& r) {
      std::lock_guard lock(m);
      got[at] << r;
    });
  }
  // The last report of upload `at` once it is not a progress one.
  std::optional<CloudReport> end(qsizetype at) {
    std::lock_guard lock(m);
    if (got[at].isEmpty() || got[at].last().kind == CloudReport::Kind::Progress) return std::nullopt;
    return got[at].last();
  }
  bool waitEnd(qsizetype at) { return waitFor([&] { return end(at).has_value(); }, std::chrono::seconds(30)); }
};

// A file is uploaded once at a time: a second upload of it while the first runs is refused at
// once, saying so, and nothing is sent for it. An upload is cancelled by its file's path and
// reports nothing more, after which the file can be uploaded again; unlinking stops the uploads
// under way, each reporting why.
TEST(Dropbox, AFileUploadsOnceAtATimeAndIsCancelledByItsPathOrByUnlinking) {
  FakeDropbox fake;
  const QString hold = fake.dir.filePath(QStringLiteral("go"));
  if (!fake.start({QStringLiteral("--hold"), hold})) SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  (void)l.store->set(QLatin1String(DropboxLink::kSecretService), QStringLiteral("token"), kToken);
  (void)l.defaults->setValue(QStringLiteral("Dropbox/account"), QStringLiteral("Ann Example"));
  auto link = l.make(fake.port);
  const auto client = link->client();
  ASSERT_TRUE(client);
  const QString path = madeFile(l.files, QStringLiteral("report.pdf"), 64 * 1024);
  const QString other = madeFile(l.files, QStringLiteral("other.pdf"), 1024);
  ASSERT_FALSE(path.isEmpty());
  const auto uploadsSent = [&] { return fake.log().count(QStringLiteral("/2/files/upload ")); };

  Running r;
  const auto first = r.start(client, path);
  ASSERT_TRUE(waitFor([&] { return uploadsSent() == 1; }, std::chrono::seconds(30))) << fake.log().toStdString();
  EXPECT_EQ(link->uploading(), QStringList{DropboxLink::uploadKey(path)});
  // The same file again, named another way, while the first is held at the service.
  const auto second = r.start(client, l.files.filePath(QStringLiteral("./report.pdf")));
  ASSERT_TRUE(r.waitEnd(1));
  EXPECT_EQ(r.end(1)->kind, CloudReport::Kind::Failed);
  EXPECT_EQ(r.end(1)->error, QStringLiteral("report.pdf is being uploaded to Dropbox already."));
  EXPECT_EQ(uploadsSent(), 1) << "the refused upload sent nothing";

  // Cancelled by its path: no further report, and the file may be uploaded again.
  EXPECT_FALSE(link->cancelUpload(other)) << "no upload of that file runs";
  EXPECT_TRUE(link->cancelUpload(path));
  EXPECT_FALSE(link->cancelUpload(path));
  EXPECT_TRUE(link->uploading().isEmpty());
  const auto third = r.start(client, path);
  const auto fourth = r.start(client, other);
  ASSERT_TRUE(waitFor([&] { return uploadsSent() == 3; }, std::chrono::seconds(30))) << fake.log().toStdString();
  EXPECT_EQ(link->uploading().size(), 2);

  // Unlinking stops both, each saying why; the cancelled one still says nothing.
  ASSERT_TRUE(l.wait([&](auto done) { link->signOut(done); }).ok());
  ASSERT_TRUE(r.waitEnd(2));
  ASSERT_TRUE(r.waitEnd(3));
  EXPECT_EQ(r.end(2)->kind, CloudReport::Kind::Failed);
  EXPECT_EQ(r.end(2)->error, QStringLiteral("Dropbox was unlinked, so report.pdf was not uploaded."));
  EXPECT_EQ(r.end(3)->error, QStringLiteral("Dropbox was unlinked, so other.pdf was not uploaded."));
  EXPECT_TRUE(link->uploading().isEmpty());
  QFile go(hold);
  ASSERT_TRUE(go.open(QIODevice::WriteOnly));
  go.close();
  // The held answers come now; none reaches a stopped upload.
  Running after;
  ASSERT_TRUE(l.wait([&](auto done) { link->link(kToken, done); }).ok());
  after.start(link->client(), other);
  ASSERT_TRUE(after.waitEnd(0));
  EXPECT_EQ(after.end(0)->kind, CloudReport::Kind::Finished) << after.end(0)->error.toStdString();
  std::lock_guard lock(r.m);
  EXPECT_TRUE(r.got[0].isEmpty() || r.got[0].last().kind == CloudReport::Kind::Progress) << "a cancelled upload reported its end";
  for (qsizetype at : {1, 2, 3})
    EXPECT_EQ(std::count_if(r.got[at].cbegin(), r.got[at].cend(), [](const CloudReport& c) { return c.kind != CloudReport::Kind::Progress; }), 1)
        << "upload " << at << " ended more than once";
}

// A file over the single upload limit goes up in an upload session: the first chunk starts it,
// each next one is appended at the offset the session holds, the last one finishes it under the
// file's name; progress is told at each chunk and the link is the stored file's. The shipped
// limit is the one-request 150 MB, and the defaults cannot raise it.
TEST(Dropbox, AFileOverTheSingleUploadLimitGoesUpChunkByChunkAndEndsAsItsLink) {
  FakeDropbox fake;
  if (!fake.start()) SKYLARK_MISSING_PEER(fake.why.toStdString());
  Linking l;
  (void)l.store->set(QLatin1String(DropboxLink::kSecretService), QStringLiteral("token"), kToken);
  (void)l.defaults->setValue(QStringLiteral("Dropbox/account"), QStringLiteral("Ann Example"));
  auto link = l.make(fake.port);
  ASSERT_TRUE(link->linked());
  EXPECT_EQ(link->singleUploadLimit(), 150LL * 1024 * 1024);
  EXPECT_EQ(link->uploadChunk(), DropboxLink::kDefaultChunk);
  (void)l.defaults->setValue(QStringLiteral("Dropbox/singleUploadLimit"), 400LL * 1024 * 1024);
  EXPECT_EQ(link->singleUploadLimit(), DropboxLink::kLargestUpload) << "the defaults raised the limit of one request";

  (void)l.defaults->setValue(QStringLiteral("Dropbox/singleUploadLimit"), 256 * 1024);
  (void)l.defaults->setValue(QStringLiteral("Dropbox/uploadChunk"), 100 * 1024);
  const qsizetype size = 300 * 1024 + 7;
  QByteArray bytes(size, 'x');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char('a' + i % 23);
  const QString path = writtenFile(l.files, QStringLiteral("survey é.mov"), bytes);
  ASSERT_FALSE(path.isEmpty());
  const QList<CloudReport> reports = l.upload(link, path);
  ASSERT_FALSE(reports.isEmpty());
  ASSERT_EQ(reports.last().kind, CloudReport::Kind::Finished) << reports.last().error.toStdString();
  EXPECT_TRUE(reports.last().link.toString().startsWith(QStringLiteral("https://www.dropbox.com/s/")));
  QFile stored(QDir(fake.store()).filePath(QStringLiteral("survey é.mov")));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), bytes);

  const QString log = fake.log();
  EXPECT_FALSE(log.contains(QStringLiteral("/2/files/upload "))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("/2/files/upload_session/start auth=yes arg={\"close\":false} bytes=102400"))) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("/2/files/upload_session/append_v2 auth=yes")), 2) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(",\"offset\":204800},\"close\":false} bytes=102400"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(",\"offset\":307200},\"commit\":{\"path\":\"/survey \\u00e9.mov\",\"mode\":\"add\",\"autorename\":true,"
                                          "\"mute\":false}} bytes=7")))
      << log.toStdString();
  QList<qint64> sent;
  for (const CloudReport& r : reports)
    if (r.kind == CloudReport::Kind::Progress) {
      EXPECT_EQ(r.total, size);
      if (!sent.isEmpty()) {
        EXPECT_GE(r.sent, sent.last()) << "progress went back";
      }
      sent << r.sent;
    }
  for (const qint64 chunkEnd : {102400LL, 204800LL, 307200LL, qint64(size)})
    EXPECT_TRUE(sent.contains(chunkEnd)) << "no progress told at " << chunkEnd;
}

// An append the service refuses ends the upload with its reason and no link (nothing is
// finished or shared); an upload stopped while an append is under way reports nothing more and
// sends no further chunk, and the file may be uploaded again.
TEST(Dropbox, AnUploadSessionRefusedOrStoppedMidwayEndsWithoutALink) {
  FakeDropbox refusing, holding;
  const QString hold = holding.dir.filePath(QStringLiteral("go"));
  if (!refusing.start({QStringLiteral("--fail-append"), QStringLiteral("2")})) SKYLARK_MISSING_PEER(refusing.why.toStdString());
  if (!holding.start({QStringLiteral("--hold"), hold})) SKYLARK_MISSING_PEER(holding.why.toStdString());
  Linking l;
  (void)l.store->set(QLatin1String(DropboxLink::kSecretService), QStringLiteral("token"), kToken);
  (void)l.defaults->setValue(QStringLiteral("Dropbox/account"), QStringLiteral("Ann Example"));
  (void)l.defaults->setValue(QStringLiteral("Dropbox/singleUploadLimit"), 64 * 1024);
  (void)l.defaults->setValue(QStringLiteral("Dropbox/uploadChunk"), 20 * 1024);
  const QString path = madeFile(l.files, QStringLiteral("site.tar"), 100 * 1024);

  auto refused = l.make(refusing.port);
  const QList<CloudReport> reports = l.upload(refused, path);
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_EQ(reports.last().kind, CloudReport::Kind::Failed);
  EXPECT_EQ(reports.last().error, QStringLiteral("Dropbox stopped taking site.tar after 40960 of its 102400 bytes: 409 incorrect_offset/"));
  EXPECT_TRUE(reports.last().link.isEmpty());
  EXPECT_EQ(std::count_if(reports.cbegin(), reports.cend(), [](const CloudReport& c) { return c.kind != CloudReport::Kind::Progress; }), 1);
  const QString log = refusing.log();
  EXPECT_EQ(log.count(QStringLiteral("/2/files/upload_session/append_v2")), 2) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("finish"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("create_shared_link"))) << log.toStdString();
  EXPECT_TRUE(QDir(refusing.store()).isEmpty()) << "a partial file was stored";
  EXPECT_TRUE(refused->uploading().isEmpty());

  auto held = l.make(holding.port);
  const auto client = held->client();
  ASSERT_TRUE(client);
  Running r;
  const auto stopped = r.start(client, path);
  ASSERT_TRUE(waitFor([&] { return holding.log().contains(QStringLiteral("append_v2")); }, std::chrono::seconds(30))) << holding.log().toStdString();
  EXPECT_TRUE(held->cancelUpload(path));
  QFile go(hold);
  ASSERT_TRUE(go.open(QIODevice::WriteOnly));
  go.close();
  // Again, once the held append was answered: a session of its own, to its end.
  Running again;
  again.start(client, path);
  ASSERT_TRUE(again.waitEnd(0));
  EXPECT_EQ(again.end(0)->kind, CloudReport::Kind::Finished) << again.end(0)->error.toStdString();
  const QString heldLog = holding.log();
  EXPECT_EQ(heldLog.count(QStringLiteral("/2/files/upload_session/start")), 2) << heldLog.toStdString();
  EXPECT_EQ(heldLog.count(QStringLiteral("/2/files/upload_session/finish")), 1) << "the stopped upload went on" << heldLog.toStdString();
  EXPECT_EQ(heldLog.count(QStringLiteral("/2/files/upload_session/append_v2")), 1 + 3) << heldLog.toStdString();
  std::lock_guard lock(r.m);
  EXPECT_TRUE(r.got[0].isEmpty() || r.got[0].last().kind == CloudReport::Kind::Progress) << "a stopped upload reported its end";
}

}  // namespace
}  // namespace skylark::cloud
