// The HTTP client's files when its process is killed outright (SIGKILL, in a child launch of this
// test binary): a download leaves no file at its destination, and the next download there
// continues the ".part"; 1,000 cache stores cut anywhere leave only whole entries to serve.
#include "platform/net/HttpCache.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpThrottle.h"

#include "TestHttpServer.h"
#include "support/TestServers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;

namespace {

const char* const kUrlVariable = "SKYLARK_HTTP_KILL_URL";
const char* const kPathVariable = "SKYLARK_HTTP_KILL_PATH";
constexpr int kFileSize = 2'000'000;
constexpr int kUrls = 50;

// What the test server's /file sends.
QByteArray served(int n) {
  QByteArray out(n, '\0');
  for (int i = 0; i < n; ++i) out[i] = char(i % 251);
  return out;
}

QUrl cachedUrl(int i) { return QUrl(QStringLiteral("http://cache.test/item/%1").arg(i)); }

// Each write of an entry has a body of its own length and letters, named on its first line, so
// that a body cut short or from another write shows.
QByteArray cachedBody(int i, int version) {
  const QByteArray head = "entry " + QByteArray::number(i) + " version " + QByteArray::number(version) + "\n";
  return head + QByteArray(1000 + (i * 37 + version * 101) % 50000, char('a' + (i + version) % 26));
}

QProcess* launch(const char* test, const QString& url, const QString& path) {
  auto* child = new QProcess;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kUrlVariable), url);
  env.insert(QString::fromLatin1(kPathVariable), path);
  child->setProcessEnvironment(env);
  child->start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=%1").arg(QLatin1String(test)), QStringLiteral("--gtest_also_run_disabled_tests")});
  return child;
}

}  // namespace

// Run only as the child of the test below: a paced download that kills itself partway.
TEST(HttpKill, DISABLED_ChildDownloadsAndIsKilled) {
  auto throttle = std::make_shared<HttpThrottle>(Clock::system());
  throttle->setMaxBandwidthPerSecond(256 * 1024);
  HttpEngine::Options options;
  options.throttle = throttle;
  auto engine = HttpEngine::create(options);
  HttpRequestSpec s;
  s.url = QUrl(qEnvironmentVariable(kUrlVariable));
  s.downloadDestination = qEnvironmentVariable(kPathVariable);
  s.allowResume = true;
  s.onProgress = [](const HttpProgress& p) {
    if (p.received >= 300'000) ::kill(::getpid(), SIGKILL);
  };
  const HttpResult r = engine->start(s)->wait(60s);
  FAIL() << "the kill never came: " << r.error.description.toStdString();
}

// Run only as the child of the test below: stores entries over and over until it is killed.
TEST(HttpKill, DISABLED_ChildStoresIntoTheCache) {
  HttpCache cache;
  ASSERT_FALSE(cache.setStoragePath(qEnvironmentVariable(kPathVariable)));
  for (int n = 0; n < 1000; ++n) {
    HttpResult r;
    r.status = 200;
    r.headers = {{"Cache-Control", "max-age=600"}, {"Content-Type", "text/plain"}};
    r.body = cachedBody(n % kUrls, n / kUrls);
    ASSERT_FALSE(cache.store(cachedUrl(n % kUrls), r, kCacheUseDefault, true));
    std::printf("stored %d\n", n);
    std::fflush(stdout);
  }
  FAIL() << "the kill never came";
}

class HttpKillTest : public ::testing::Test {
 protected:
  void SetUp() override { SKYLARK_REQUIRE_SERVERS(); }
  QTemporaryDir tmp;
};

TEST_F(HttpKillTest, AKilledDownloadLeavesNoFileAndTheNextContinuesItsPart) {
  TestHttpServer server;
  ASSERT_TRUE(server.start({}));
  const QString dest = tmp.filePath(QStringLiteral("download.bin"));
  const QString url = server.url(QStringLiteral("http"), QStringLiteral("/file?n=%1").arg(kFileSize)).toString();
  std::unique_ptr<QProcess> child(launch("HttpKill.DISABLED_ChildDownloadsAndIsKilled", url, dest));
  ASSERT_TRUE(child->waitForFinished(60000));
  EXPECT_EQ(child->exitStatus(), QProcess::CrashExit) << child->readAll().toStdString();
  EXPECT_FALSE(QFile::exists(dest));
  QFile part(dest + QStringLiteral(".part"));
  ASSERT_TRUE(part.open(QIODevice::ReadOnly));
  const QByteArray kept = part.readAll();
  part.close();
  ASSERT_GT(kept.size(), 0);
  ASSERT_LT(kept.size(), kFileSize);
  EXPECT_EQ(kept, served(kFileSize).left(kept.size()));

  auto engine = HttpEngine::create();
  HttpRequestSpec s;
  s.url = QUrl(url);
  s.downloadDestination = dest;
  s.allowResume = true;
  const HttpResult r = engine->start(s)->wait(60s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(r.resumedFrom, kept.size());
  QFile whole(dest);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  EXPECT_TRUE(whole.readAll() == served(kFileSize));
  EXPECT_FALSE(QFile::exists(dest + QStringLiteral(".part")));
}

TEST_F(HttpKillTest, StoresKilledAnywhereLeaveOnlyWholeEntries) {
  const QString path = tmp.filePath(QStringLiteral("cache"));
  int served = 0;
  for (int at : {120, 437, 801}) {
    std::unique_ptr<QProcess> child(launch("HttpKill.DISABLED_ChildStoresIntoTheCache", {}, path));
    // Killed as soon as it says it stored entry `at`: somewhere inside a later store.
    bool reached = false;
    while (!reached && child->waitForReadyRead(30000))
      while (child->canReadLine())
        if (child->readLine().trimmed() == "stored " + QByteArray::number(at)) reached = true;
    ASSERT_TRUE(reached) << at;
    child->kill();
    ASSERT_TRUE(child->waitForFinished(30000));

    HttpCache cache;
    ASSERT_FALSE(cache.setStoragePath(path));
    for (int i = 0; i < kUrls; ++i) {
      const auto entry = cache.entry(cachedUrl(i));
      if (!entry) continue;
      ++served;
      const QList<QByteArray> head = entry->body.left(entry->body.indexOf('\n')).split(' ');
      ASSERT_EQ(head.size(), 4) << i;
      EXPECT_EQ(head[1].toInt(), i);
      EXPECT_TRUE(entry->body == cachedBody(i, head[3].toInt())) << "entry " << i << " after the kill at " << at;
    }
  }
  // Nearly every entry was there to serve after each kill.
  EXPECT_GE(served, 3 * (kUrls - 1));
}
