// Box through a loopback stand-in written from its API 2.0 reference (tests/servers/box_fake.py,
// TLS from the test CA): the account is named by its login; each upload first makes the folder
// "Skylark" at the top or finds it there, sends the attributes before the file under the name with
// its random suffix, and ends as the file's open shared download link; three uploads that find the
// token at its end share one renewal, as Box's refresh tokens serve once; unlinking forgets the tokens.
#include "services/cloud/BoxLink.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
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

TEST(Box, UploadsShareOneRenewalOfTheSingleUseRefreshTokenAndEndAsOpenLinksInTheFolder) {
  QTemporaryDir dir, secrets, files;
  skylark::testing::ScriptServer server;
  if (!server.start(QStringLiteral("box_fake.py"),
                    {QStringLiteral("--token"), QStringLiteral("box.first"), QStringLiteral("--token"), QStringLiteral("box.renewed-1"),
                     QStringLiteral("--cert"), testCert(QStringLiteral("server.crt")), QStringLiteral("--key"), testCert(QStringLiteral("server.key")),
                     QStringLiteral("--store"), dir.filePath(QStringLiteral("store")), QStringLiteral("--log"), dir.filePath(QStringLiteral("requests.log"))}))
    SKYLARK_MISSING_PEER(server.why.toStdString());
  const auto store = std::make_shared<SecretStoreFile>(secrets.path());
  const auto defaults = std::make_shared<UserDefaults>(files.filePath(QStringLiteral("defaults.ini")));
  const QString at = QStringLiteral("https://127.0.0.1:%1/").arg(server.ports.value(0));
  (void)defaults->setValue(QStringLiteral("Box/api"), at);
  (void)defaults->setValue(QStringLiteral("Box/content"), at);
  // Box's token address as its reference has it: a refresh token serves once, and its answer
  // brings the next one.
  std::mutex m;
  QString current = QStringLiteral("rt-1");
  int renewals = 0, refused = 0;
  const auto refresh = [&](const QString& token, std::function<void(Error, BrowserTokens)> done) {
    std::unique_lock lock(m);
    if (token != current) {
      ++refused;
      lock.unlock();
      return done(Error(QStringLiteral("OAuth"), 1, QStringLiteral("The sign-in server refused: invalid_grant")), {});
    }
    current = QStringLiteral("rt-%1").arg(++renewals + 1);
    const BrowserTokens next{QStringLiteral("box.renewed-%1").arg(renewals), current, 3600};
    lock.unlock();
    done(Error::none(), next);
  };
  const auto link = BoxLink::create({store, http::HttpEngine::create(), defaults, SerialQueue::create(QStringLiteral("answers")), {},
                                     skylark::testing::TestServers::get().caFile, refresh, files.path()});
  std::atomic<bool> loaded = false;
  link->load([&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded.load(); }));
  std::atomic<bool> linked = false;
  link->link(BrowserTokens{QStringLiteral("box.first"), QStringLiteral("rt-1"), 3600}, [&](Error e) {
    EXPECT_TRUE(e.ok()) << e.description.toStdString();
    linked = true;
  });
  ASSERT_TRUE(waitFor([&] { return linked.load(); }));
  EXPECT_EQ(link->account(), QStringLiteral("ann@example.org"));

  // The token within a minute of its end: three uploads at once, one renewal for all three.
  (void)defaults->setValue(QStringLiteral("Box/expires"), QDateTime::currentMSecsSinceEpoch() + 20 * 1000);
  const auto client = link->client();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->serviceName(), QStringLiteral("Box"));
  std::mutex heard;
  QList<QList<CloudReport>> reports(3);
  QList<std::shared_ptr<CloudUpload>> jobs;
  for (int i = 0; i < 3; ++i) {
    QFile f(files.filePath(QStringLiteral("report %1.pdf").arg(i)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300 * 1024 + i, char('a' + i)));
    f.close();
    jobs << client->upload(f.fileName(), [&, i](const CloudReport& r) {
      std::lock_guard lock(heard);
      reports[i] << r;
    });
  }
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(heard);
    return std::all_of(reports.begin(), reports.end(), [](const QList<CloudReport>& r) { return !r.isEmpty() && r.last().kind != CloudReport::Kind::Progress; });
  }, std::chrono::seconds(60)));
  for (const QList<CloudReport>& r : reports) {
    ASSERT_EQ(r.last().kind, CloudReport::Kind::Finished) << r.last().error.toStdString();
    EXPECT_TRUE(r.last().link.toString().startsWith(QStringLiteral("https://app.box.com/shared/static/"))) << r.last().link.toString().toStdString();
  }
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(refused, 0) << "a used refresh token was sent again";
  EXPECT_EQ(store->get(QLatin1String(BoxLink::kSecretService), QStringLiteral("refresh")).secret, QStringLiteral("rt-2"));

  QFile logFile(dir.filePath(QStringLiteral("requests.log")));
  ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
  const QString log = QString::fromUtf8(logFile.readAll());
  EXPECT_EQ(log.count(QStringLiteral("POST /2.0/folders auth=yes body={\"name\":\"Skylark\",\"parent\":{\"id\":0}}")), 3) << log.toStdString();
  EXPECT_EQ(log.count(QRegularExpression(QStringLiteral(
                "POST /api/2.0/files/content auth=yes attributes=\\{\"name\":\"report \\d_[A-Za-z0-9]{4}\\.pdf\",\"parent\":\\{\"id\":\"1001\"\\}\\} order=attributes,file"))),
            3)
      << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("body={\"shared_link\":{\"access\":\"open\",\"permissions\":{\"can_download\":true}}}")), 3) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("auth=no")), 0) << log.toStdString();
  const QStringList stored = QDir(dir.filePath(QStringLiteral("store"))).entryList(QDir::Files);
  ASSERT_EQ(stored.size(), 3) << stored.join(u',').toStdString();
  for (const QString& name : stored) EXPECT_EQ(QFileInfo(QDir(dir.filePath(QStringLiteral("store"))).filePath(name)).size() / 1024, 300) << name.toStdString();

  std::atomic<bool> out = false;
  link->signOut([&](Error e) {
    EXPECT_TRUE(e.ok());
    out = true;
  });
  ASSERT_TRUE(waitFor([&] { return out.load(); }));
  EXPECT_FALSE(store->get(QLatin1String(BoxLink::kSecretService), QStringLiteral("token")).secret);
  EXPECT_FALSE(store->get(QLatin1String(BoxLink::kSecretService), QStringLiteral("refresh")).secret);
  EXPECT_FALSE(link->client());
}

}  // namespace
}  // namespace skylark::cloud
