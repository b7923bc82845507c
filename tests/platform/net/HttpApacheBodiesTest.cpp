// The HTTP client's large and encoded bodies against Debian's Apache on loopback: a 100 MB body
// from a file stored whole (mod_dav), gzip bodies inflated by the server and gzip answers
// inflated by the client, downloads that replace a file or continue a ".part" with a "Range", and
// the answer cache sending nothing within max-age and asking if changed after it.
#include "platform/net/HttpCache.h"
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpErrors.h"

#include "support/ApacheDav.h"
#include "support/TestServers.h"

#include <QCryptographicHash>
#include <QDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;
using skylark::testing::ApacheDav;

namespace {

// Sends requests to an Apache started for each test and checks a transfer from both ends: the
// client's result on one side, the files under www and the lines of seen.log on the other. SetUp
// has to fill in the modules and configuration before it starts the server. Payloads come from
// pattern(), which gives the same bytes on each call, so bodies can be regenerated or compared by
// digest instead of being kept.
constexpr auto kBound = 60s;

// The fallback "none" cannot equal a digest of 64 hex digits, so a file missing on one side fails
// the comparison.
QByteArray digestOf(const QString& path) {
  QFile f(path);
  QCryptographicHash h(QCryptographicHash::Sha256);
  return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result().toHex() : QByteArray("none");
}

// Bytes that do not repeat in short runs, so that gzip has something to do but not everything.
QByteArray pattern(qint64 size) {
  QByteArray out;
  out.reserve(size);
  quint32 x = 12345;
  while (out.size() < size) {
    // The fixed seed and the wrap-around of 32-bit unsigned arithmetic make the sequence
    // repeatable. The first x is 3554416254; shifted right by 8 it gives 13884438, and as x % 7 is
    // 4 a space follows. Digits carry well under four bits per byte, which is why gzip can get
    // below half the size.
    x = x * 1103515245u + 12345u;
    out.append(QByteArray::number(x >> 8) + (x % 7 == 0 ? "\n" : " "));
  }
  // The last number may run past the requested size, so the excess is cut off.
  out.truncate(size);
  return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class HttpApacheBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    apache.moreModules = {QStringLiteral("deflate"), QStringLiteral("filter"), QStringLiteral("headers"), QStringLiteral("mime")};
    // The log prints "-" for a header that was absent, which the tests use to tell "not sent" from
    // "sent". Uploads to upgz are inflated on the way in, text/plain under www/text is compressed
    // on the way out, and the two cache files differ only in max-age, 600 seconds against 0.
    apache.moreConf = QStringLiteral(
        "CustomLog @DIR@/seen.log \"%m %U %>s range=%{Range}i inm=%{If-None-Match}i "
        "out=%{Content-Encoding}o\"\n"
        "<Directory @DIR@/www/up>\n  Dav On\n</Directory>\n"
        "<Directory @DIR@/www/upgz>\n  Dav On\n  SetInputFilter DEFLATE\n</Directory>\n"
        "<Directory @DIR@/www/text>\n  AddOutputFilterByType DEFLATE text/plain\n</Directory>\n"
        "TypesConfig /dev/null\nAddType text/plain .txt\n"
        "<Files current.bin>\n  Header set Cache-Control \"max-age=600\"\n</Files>\n"
        "<Files stale.bin>\n  Header set Cache-Control \"max-age=0\"\n</Files>\n");
    if (!apache.start(QStringLiteral("alice"), QStringLiteral("alice-secret"))) SKYLARK_MISSING_PEER(apache.why.toStdString().c_str());
    for (const char* sub : {"www/up", "www/upgz"}) {
      const QString path = apache.dir.filePath(QLatin1String(sub));
      ASSERT_TRUE(QDir().mkpath(path));
      // Folders made by root would not be writable for www-data, and the PUT requests would then
      // fail. Another user could not chown them and has no need to.
      if (::geteuid() == 0) {
        const passwd* www = ::getpwnam("www-data");
        ASSERT_TRUE(www);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), www->pw_uid, www->pw_gid), 0);
      }
    }
    engine = HttpEngine::create();
  }
  QString www(const QString& name) const { return apache.dir.filePath(QStringLiteral("www/") + name); }
  QUrl at(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(apache.port).arg(path)); }
  HttpResult run(HttpRequestSpec s) { return engine->start(std::move(s))->wait(kBound); }
  // The outcome of the wait is dropped on purpose: after a timeout the caller gets the lines that
  // did arrive, and its own check fails with them at hand.
  QStringList seen(int atLeast) const {
    auto now = [&] {
      QFile f(apache.dir.filePath(QStringLiteral("seen.log")));
      return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    };
    (void)skylark::testing::waitFor([&] { return now().size() >= atLeast; });
    return now();
  }

  ApacheDav apache;
  QTemporaryDir work;
  std::shared_ptr<HttpEngine> engine;
};

TEST_F(HttpApacheBodies, AHundredMegabyteFileBodyIsStoredWhole) {
  const QString source = work.filePath(QStringLiteral("big.bin"));
  {
    // The inner scope closes the file and so flushes it before the request reads it by path.
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One block of 1 MiB written 100 times gives 104,857,600 bytes without holding them all in
    // memory.
    const QByteArray block = pattern(1 << 20);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(f.write(block), block.size());
  }
  HttpRequestSpec s;
  s.url = at(QStringLiteral("/up/big.bin"));
  s.method = "PUT";
  s.bodyFile = source;
  const HttpResult r = run(s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.bytesSent, 100ll << 20);
  EXPECT_EQ(digestOf(www(QStringLiteral("up/big.bin"))), digestOf(source));
  EXPECT_TRUE(QFile::exists(source));  // the caller's file stays
}

TEST_F(HttpApacheBodies, GzipBodiesArriveInflatedAndGzipAnswersAreInflated) {
  const QByteArray original = pattern(3 << 20);
  const QString source = work.filePath(QStringLiteral("body.txt"));
  ASSERT_TRUE(writeFile(source, original));
  HttpRequestSpec fromFile;
  fromFile.url = at(QStringLiteral("/upgz/from-file.txt"));
  fromFile.method = "PUT";
  fromFile.bodyFile = source;
  fromFile.compressBody = true;
  HttpResult r = run(fromFile);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(r.status, 201);
  // bytesSent counts what went over the wire: the original has 3,145,728 bytes, so fewer than
  // 1,572,864 may be sent.
  EXPECT_LT(r.bytesSent, original.size() / 2);
  EXPECT_EQ(digestOf(www(QStringLiteral("upgz/from-file.txt"))), digestOf(source));
  EXPECT_TRUE(QFile::exists(source));
  // The compressed file was the request's own: it is gone, the caller's stays.
  EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{QStringLiteral("body.txt")});

  HttpRequestSpec inMemory;
  inMemory.url = at(QStringLiteral("/upgz/in-memory.txt"));
  inMemory.method = "PUT";
  inMemory.body = original;
  inMemory.compressBody = true;
  r = run(inMemory);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(digestOf(www(QStringLiteral("upgz/in-memory.txt"))), digestOf(source));
  EXPECT_LT(r.bytesSent, original.size() / 2);

  ASSERT_TRUE(writeFile(www(QStringLiteral("text/big.txt")), original));
  HttpRequestSpec get;
  get.url = at(QStringLiteral("/text/big.txt"));
  get.allowCompressedResponse = true;
  r = run(get);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(r.body, original);
  // The two uploads wrote the first two lines, so this GET is at index 2. value() yields an empty
  // string when the line is missing, which fails the check instead of reading past the end.
  EXPECT_TRUE(seen(3).value(2).endsWith(QStringLiteral(" out=gzip"))) << seen(3).value(2).toStdString();
  // The cap counts what the answer inflates to.
  get.bodyCap = original.size() - 1;
  r = run(get);
  EXPECT_EQ(r.error.description, QStringLiteral("The answer is too large"));
}

TEST_F(HttpApacheBodies, ADownloadReplacesAFileAndAPartIsContinuedWithARange) {
  const QByteArray served = pattern(200000);
  ASSERT_TRUE(writeFile(www(QStringLiteral("file.bin")), served));
  const QString destination = work.filePath(QStringLiteral("file.bin"));
  ASSERT_TRUE(writeFile(destination, "an older file, longer or shorter"));
  HttpRequestSpec s;
  s.url = at(QStringLiteral("/file.bin"));
  s.downloadDestination = destination;
  HttpResult r = run(s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(digestOf(destination), digestOf(www(QStringLiteral("file.bin"))));

  // What an interrupted try left: the first 5,000 bytes.
  QFile::remove(destination);
  // With the finished file removed, the digest checked below has to come from the resumed
  // download. The part must be a true prefix of the served file, since the server sends just bytes
  // 5,000 to 199,999 to follow it.
  ASSERT_TRUE(writeFile(destination + QStringLiteral(".part"), served.left(5000)));
  s.allowResume = true;
  r = run(s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.resumedFrom, 5000);
  EXPECT_EQ(digestOf(destination), digestOf(www(QStringLiteral("file.bin"))));
  EXPECT_FALSE(QFile::exists(destination + QStringLiteral(".part")));
  // Index 1 is the second download; the open-ended range starts at the part's size.
  EXPECT_TRUE(seen(2).value(1).contains(QStringLiteral(" 206 range=bytes=5000- "))) << seen(2).value(1).toStdString();
}

TEST_F(HttpApacheBodies, TheCacheSendsNothingWithinMaxAgeAndAsksIfChangedAfter) {
  ASSERT_TRUE(writeFile(www(QStringLiteral("current.bin")), pattern(1 << 20)));
  ASSERT_TRUE(writeFile(www(QStringLiteral("stale.bin")), pattern(4096)));
  HttpCache cache;
  ASSERT_FALSE(cache.setStoragePath(work.filePath(QStringLiteral("cache"))));
  HttpRequestSpec s;
  s.url = at(QStringLiteral("/current.bin"));
  // The first round fills the cache and the next two are answered from it, so three full bodies
  // cost one request.
  for (int i = 0; i < 3; ++i) {
    const HttpResult r = cachedGet(*engine, cache, s);
    ASSERT_FALSE(r.error) << r.error.description.toStdString();
    EXPECT_EQ(r.body.size(), 1 << 20);
  }
  EXPECT_EQ(seen(1).size(), 1);

  s.url = at(QStringLiteral("/stale.bin"));
  ASSERT_FALSE(cachedGet(*engine, cache, s).error);
  const HttpResult again = cachedGet(*engine, cache, s);
  ASSERT_FALSE(again.error) << again.error.description.toStdString();
  // The server's 304 has no body; the caller still sees status 200 and the stored bytes.
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, pattern(4096));
  const QStringList lines = seen(3);
  // One line for current.bin and two for stale.bin; a repeated request for current.bin would also
  // show up here as an extra line.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("GET /stale.bin 200 range=- inm=- "))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("GET /stale.bin 304 range=- inm="))) << lines[2].toStdString();
  // The prefix checked above would match "inm=-" too, so this makes sure that a real validator was
  // sent.
  EXPECT_FALSE(lines[2].contains(QStringLiteral(" inm=- "))) << lines[2].toStdString();
}

}  // namespace
