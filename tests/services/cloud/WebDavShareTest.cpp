// Files shared through a real WebDAV server (Debian's Apache with mod_dav), plain and as a
// Nextcloud server with the loopback stand-in of its share API behind it, over TLS from the test CA: the file arrives
// whole with its progress, a name already there is never replaced, and each refusal says why
// without the password.
#include "services/cloud/WebDavShare.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <mutex>

#include "CloudPeers.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/SerialQueue.h"
#include "support/RequirePeer.h"

namespace skylark::cloud {
namespace {

using skylark::testing::waitFor;

QByteArray digestOf(const QString& path) {
  QFile f(path);
  QCryptographicHash h(QCryptographicHash::Sha256);
  return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

// A file of `size` random bytes.
QString madeFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  QByteArray block(64 * 1024, Qt::Uninitialized);
  for (qint64 left = size; left > 0; left -= block.size()) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    f.write(block.constData(), std::min<qint64>(left, block.size()));
  }
  return path;
}

// Everything one upload reported, in order.
struct Reports {
  std::mutex mutex;
  QList<CloudReport> list;
  CloudClient::Report sink() {
    return [this](const CloudReport& r) {
      std::lock_guard lock(mutex);
      list << r;
    };
  }
  bool ended() {
    std::lock_guard lock(mutex);
    return !list.isEmpty() && list.last().kind != CloudReport::Kind::Progress;
  }
  CloudReport last() {
    std::lock_guard lock(mutex);
    return list.last();
  }
  QList<CloudReport> all() {
    std::lock_guard lock(mutex);
    return list;
  }
};

struct Sharing {
  QTemporaryDir secrets, files;
  std::shared_ptr<SecretStore> store = std::make_shared<SecretStoreFile>(secrets.path());
  std::shared_ptr<http::HttpEngine> engine = http::HttpEngine::create();
  std::shared_ptr<SerialQueue> reports = SerialQueue::create(QStringLiteral("reports"));

  std::shared_ptr<WebDavShare> share(const WebDavSettings& s) { return WebDavShare::create(s, store, engine, reports); }
  CloudReport run(const std::shared_ptr<WebDavShare>& share, const QString& path, Reports* into = nullptr) {
    Reports local;
    Reports& r = into ? *into : local;
    const auto upload = share->upload(path, r.sink());
    EXPECT_TRUE(waitFor([&] { return r.ended(); }, std::chrono::seconds(60))) << "the upload never ended";
    return r.ended() ? r.last() : CloudReport{CloudReport::Kind::Failed, 0, 0, {}, std::nullopt, QStringLiteral("no end")};
  }
};

WebDavSettings nextcloudAt(int port) {
  WebDavSettings s;
  s.server = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port));
  s.nextcloud = true;
  s.folder = QStringLiteral("Mail Attachments/2026");
  s.user = QStringLiteral("ann");
  s.caFile = skylark::testing::TestServers::get().caFile;
  return s;
}

TEST(WebDavShare, ANextcloudFileIsUploadedWithProgressAndSharedWithAnExpiringLink) {
  SKYLARK_REQUIRE_SERVERS();
  testing::FakeNextcloud cloud;
  ASSERT_TRUE(cloud.start(QStringLiteral("share")));
  Sharing sharing;
  const WebDavSettings settings = nextcloudAt(cloud.port);
  ASSERT_TRUE(sharing.store->set(QLatin1String(WebDavSettings::kSecretService), settings.secretAccount(), QStringLiteral("app-password-1")).ok());
  const QString file = madeFile(sharing.files, QStringLiteral("Q3 report.bin"), 3 * 1024 * 1024 + 17);
  const auto share = sharing.share(settings);

  Reports reports;
  const CloudReport end = sharing.run(share, file, &reports);
  ASSERT_EQ(end.kind, CloudReport::Kind::Finished) << end.error.toStdString();
  EXPECT_EQ(end.link.scheme(), QStringLiteral("https"));
  EXPECT_TRUE(end.link.path().startsWith(QStringLiteral("/s/"))) << end.link.toString().toStdString();
  ASSERT_TRUE(end.expiry);
  EXPECT_EQ(*end.expiry, QDate::currentDate().addDays(WebDavSettings::kDefaultExpiryDays));
  const QString stored = cloud.store() + QStringLiteral("/Mail Attachments/2026/Q3 report.bin");
  EXPECT_EQ(digestOf(stored), digestOf(file));
  // Progress came, never going back, ending at the whole file.
  qint64 before = 0, total = 0;
  int progress = 0;
  for (const CloudReport& r : reports.all()) {
    if (r.kind != CloudReport::Kind::Progress) continue;
    ++progress;
    EXPECT_GE(r.sent, before);
    before = r.sent;
    total = r.total;
  }
  EXPECT_GT(progress, 0);
  EXPECT_EQ(total, QFileInfo(file).size());
  EXPECT_EQ(before, total);

  // The same name again: the first file stays as it was, the second takes the next free name.
  const QByteArray first = digestOf(stored);
  const CloudReport second = sharing.run(share, file);
  ASSERT_EQ(second.kind, CloudReport::Kind::Finished) << second.error.toStdString();
  EXPECT_EQ(digestOf(stored), first);
  EXPECT_EQ(digestOf(cloud.store() + QStringLiteral("/Mail Attachments/2026/Q3 report_1.bin")), digestOf(file));
  EXPECT_TRUE(cloud.log().contains(QStringLiteral("PUT /remote.php/dav/files/ann/Mail%20Attachments/2026/Q3%20report.bin HTTP/1.1 412")))
      << cloud.log().toStdString();

  // A file the folder holds already is shared again without an upload; a name it lacks is refused.
  Reports again;
  const auto shared = share->shareStored(QStringLiteral("Q3 report.bin"), again.sink());
  ASSERT_TRUE(waitFor([&] { return again.ended(); }, std::chrono::seconds(30)));
  ASSERT_EQ(again.last().kind, CloudReport::Kind::Finished) << again.last().error.toStdString();
  EXPECT_TRUE(again.last().link.path().startsWith(QStringLiteral("/s/")));
  EXPECT_NE(again.last().link, end.link);
  EXPECT_EQ(again.last().expiry, end.expiry);
  Reports missing;
  const auto none = share->shareStored(QStringLiteral("not there.bin"), missing.sink());
  ASSERT_TRUE(waitFor([&] { return missing.ended(); }, std::chrono::seconds(30)));
  EXPECT_EQ(missing.last().kind, CloudReport::Kind::Failed);
  EXPECT_TRUE(missing.last().error.contains(QStringLiteral("Wrong path"))) << missing.last().error.toStdString();
}

// Each refusal ends the upload with its reason; none says the password.
TEST(WebDavShare, EachRefusalSaysWhyWithoutThePassword) {
  SKYLARK_REQUIRE_SERVERS();
  struct Case {
    const char* name;
    const char* mode;
    const char* password;  // stored for the user (null: none)
    bool systemCertificates;
    int expiryDays;
    CloudReport::Kind kind;
    const char* says;  // in the error; for a success, empty
  };
  const Case cases[] = {
      {"wrong password", "share", "not-the-password", false, 7, CloudReport::Kind::Failed, "refused the user name or password of ann"},
      {"no password kept", "share", nullptr, false, 7, CloudReport::Kind::Failed, "No password is kept for ann@127.0.0.1"},
      {"no share API", "none", "app-password-1", false, 7, CloudReport::Kind::Finished, ""},
      {"expiry refused", "refuse-expiry", "app-password-1", false, 7, CloudReport::Kind::Failed, "Cannot set expiration date more than 3 days"},
      {"expiry within the limit", "refuse-expiry", "app-password-1", false, 2, CloudReport::Kind::Finished, ""},
      {"untrusted certificate", "share", "app-password-1", true, 7, CloudReport::Kind::Failed, "could not reach 127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeNextcloud cloud;
    ASSERT_TRUE(cloud.start(QLatin1String(c.mode)));
    Sharing sharing;
    WebDavSettings settings = nextcloudAt(cloud.port);
    settings.expiryDays = c.expiryDays;
    if (c.systemCertificates) settings.caFile.clear();
    if (c.password) {
      ASSERT_TRUE(sharing.store->set(QLatin1String(WebDavSettings::kSecretService), settings.secretAccount(), QLatin1String(c.password)).ok());
    }
    const QString file = madeFile(sharing.files, QStringLiteral("notes.txt"), 1000);
    const CloudReport end = sharing.run(sharing.share(settings), file);
    EXPECT_EQ(end.kind, c.kind) << end.error.toStdString();
    EXPECT_TRUE(end.error.contains(QLatin1String(c.says))) << end.error.toStdString();
    if (c.password) {
      EXPECT_FALSE(end.error.contains(QLatin1String(c.password)));
    }
    if (c.kind == CloudReport::Kind::Finished && QLatin1String(c.mode) == QLatin1String("none")) {
      // Without the share API the link is the file's own address, which does not expire.
      EXPECT_EQ(end.link, settings.fileUrl(QStringLiteral("notes.txt")));
      EXPECT_FALSE(end.expiry);
    }
    if (c.kind == CloudReport::Kind::Finished && c.expiryDays == 2) {
      EXPECT_EQ(end.expiry, QDate::currentDate().addDays(2));
    }
    // The stored password is what it was: a refusal changes nothing kept.
    if (c.password) {
      EXPECT_EQ(sharing.store->get(QLatin1String(WebDavSettings::kSecretService), settings.secretAccount()).secret,
                QString::fromLatin1(c.password));
    }
  }
}

// Debian's Apache with mod_dav: the file arrives whole under the folder made for it, the link
// is its own https address (no share API there), a second file of the name is not written over,
// and a wrong password is refused.
TEST(WebDavShare, AnApacheDavServerStoresTheFileWholeAndGivesItsAddress) {
  SKYLARK_REQUIRE_SERVERS();
  testing::ApacheDav dav;
  if (!dav.start(QStringLiteral("ann"), QStringLiteral("dav-secret-2"), testing::testCert(QStringLiteral("server.crt")),
                 testing::testCert(QStringLiteral("server.key")))) SKYLARK_MISSING_PEER(dav.why.toStdString());
  Sharing sharing;
  WebDavSettings settings;
  settings.server = QUrl(QStringLiteral("https://127.0.0.1:%1/dav/").arg(dav.port));
  settings.user = QStringLiteral("ann");
  settings.caFile = skylark::testing::TestServers::get().caFile;
  ASSERT_TRUE(sharing.store->set(QLatin1String(WebDavSettings::kSecretService), settings.secretAccount(), QStringLiteral("dav-secret-2")).ok());
  const QString file = madeFile(sharing.files, QStringLiteral("photos & plans.zip"), 5 * 1024 * 1024);
  const auto share = sharing.share(settings);
  Reports reports;
  const CloudReport end = sharing.run(share, file, &reports);
  ASSERT_EQ(end.kind, CloudReport::Kind::Finished) << end.error.toStdString();
  EXPECT_EQ(end.link.toString(QUrl::FullyEncoded),
            QStringLiteral("https://127.0.0.1:%1/dav/Mail%20Attachments/photos%20%26%20plans.zip").arg(dav.port));
  EXPECT_FALSE(end.expiry);
  const QString stored = dav.tree() + QStringLiteral("/Mail Attachments/photos & plans.zip");
  EXPECT_EQ(digestOf(stored), digestOf(file));
  EXPECT_EQ(reports.all().size() > 1 ? reports.all()[reports.all().size() - 2].sent : 0, QFileInfo(file).size());

  // Another file of the same name: stored beside the first, which stays as it was.
  QTemporaryDir elsewhere;
  const QString other = madeFile(elsewhere, QStringLiteral("photos & plans.zip"), 10);
  const CloudReport second = sharing.run(share, other);
  ASSERT_EQ(second.kind, CloudReport::Kind::Finished) << second.error.toStdString();
  EXPECT_TRUE(second.link.toString(QUrl::FullyEncoded).endsWith(QStringLiteral("photos%20%26%20plans_1.zip")))
      << second.link.toString().toStdString();
  EXPECT_EQ(digestOf(stored), digestOf(file));
  EXPECT_EQ(digestOf(dav.tree() + QStringLiteral("/Mail Attachments/photos & plans_1.zip")), digestOf(other));

  ASSERT_TRUE(sharing.store->set(QLatin1String(WebDavSettings::kSecretService), settings.secretAccount(), QStringLiteral("wrong")).ok());
  const CloudReport refused = sharing.run(sharing.share(settings), file);
  EXPECT_EQ(refused.kind, CloudReport::Kind::Failed);
  EXPECT_TRUE(refused.error.contains(QStringLiteral("refused the user name or password"))) << refused.error.toStdString();
}

TEST(WebDavShare, TriedNamesKeepTheExtension) {
  EXPECT_EQ(WebDavShare::triedName(QStringLiteral("a.pdf"), 0), QStringLiteral("a.pdf"));
  EXPECT_EQ(WebDavShare::triedName(QStringLiteral("a.tar.gz"), 2), QStringLiteral("a.tar_2.gz"));
  EXPECT_EQ(WebDavShare::triedName(QStringLiteral("README"), 1), QStringLiteral("README_1"));
  EXPECT_EQ(WebDavShare::triedName(QStringLiteral(".profile"), 1), QStringLiteral(".profile_1"));
}

}  // namespace
}  // namespace skylark::cloud
