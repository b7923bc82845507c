// The answer cache: keys, names and policy bits (tables), entries that are never served torn, and
// GETs through it against tests/servers/http_test_server.py's "/cached".
#include "platform/net/HttpCache.h"
#include "platform/net/HttpErrors.h"

#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QDir>

#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::http;

namespace {

// A stand-alone answer for the store, made without a server. The ETag's quotes are part of its
// value. An empty cacheControl leaves the header out altogether and does not send an empty one.
HttpResult answer(const QByteArray& body, const QByteArray& cacheControl, int status = 200) {
  HttpResult r;
  r.status = status;
  r.body = body;
  r.headers = {{"Content-Type", "text/plain"}, {"ETag", "\"v1\""}};
  if (!cacheControl.isEmpty()) r.headers.append({"Cache-Control", cacheControl});
  return r;
}

TEST(HttpCacheNames, KeysExtensionsAndWhatServersAllow) {
  // The key is the MD5 of the URL's text in upper-case hex, so 16 bytes give 32 digits. It also
  // serves as a file name in the store, as the ".cachedheaders" file below shows.
  const QString key = HttpCache::keyForURL(QUrl(QStringLiteral("http://a.test/x/")));
  EXPECT_EQ(key, HttpCache::keyForURL(QUrl(QStringLiteral("http://a.test/x"))));  // one trailing "/" dropped
  EXPECT_EQ(key.size(), 32);
  EXPECT_EQ(key, key.toUpper());
  EXPECT_EQ(key, QString::fromLatin1(QCryptographicHash::hash("http://a.test/x", QCryptographicHash::Md5).toHex().toUpper()));
  // An empty URL has no key, so it cannot share an entry with a real one.
  EXPECT_TRUE(HttpCache::keyForURL(QUrl()).isEmpty());
  // Script endings and paths without a file name map to "html". The ending is compared without
  // regard to case, and the query does not count: "x.cgi?q=1" is judged by ".cgi".
  struct Ext {
    const char* url;
    const char* ext;
  } exts[] = {{"http://a.test/i.png", "png"}, {"http://a.test/p.php", "html"}, {"http://a.test/P.PHP", "html"},
              {"http://a.test/dir/", "html"}, {"http://a.test/x.cgi?q=1", "html"}};
  for (const Ext& e : exts) EXPECT_EQ(HttpCache::fileExtensionFor(QUrl(QString::fromLatin1(e.url))), QString::fromLatin1(e.ext)) << e.url;
  struct Allow {
    Headers headers;
    bool allowed;
  } allows[] = {{{{"Cache-Control", "No-Cache"}}, false}, {{{"Cache-Control", "no-store"}}, false}, {{{"Pragma", "no-cache"}}, false},
                {{{"Cache-Control", "no-cache, max-age=5"}}, true}, {{}, true}};
  for (const Allow& a : allows) EXPECT_EQ(HttpCache::serverAllowsCaching(a.headers), a.allowed);
}

// Each test gets an empty store in a directory of its own. The two URLs are mere names: whether an
// entry is current depends on the max-age a test stores with it.
class HttpCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(cache.setStoragePath(tmp.filePath(QStringLiteral("cache")))); }
  QTemporaryDir tmp;
  HttpCache cache;
  const QUrl fresh{QStringLiteral("http://a.test/fresh.txt")};
  const QUrl stale{QStringLiteral("http://a.test/stale.txt")};
};

TEST_F(HttpCacheTest, ThePolicyBitsDecideWhetherTheStoreAnswers) {
  // The last argument picks the store: false for the session's, true for the permanent one. The
  // difference shows at the end of this test, when the path is set again.
  ASSERT_FALSE(cache.store(fresh, answer("fresh", "max-age=60"), 0, false));
  ASSERT_FALSE(cache.store(stale, answer("stale", "max-age=0"), 0, true));
  const QUrl none(QStringLiteral("http://a.test/none"));
  // completed and status say how far the request has come: false and 0 is before anything was
  // sent, true and 0 is an end without an answer. So the stale entry is refused under
  // kCacheWhenCurrent at first, but a 304 makes it usable. Under kCacheAfterFailure it is usable
  // once the request has ended, and kCacheWithoutLooking says yes even for a URL that was never
  // stored.
  struct Case {
    const QUrl* url;
    int policy;
    bool completed;
    int status;
    bool use;
  } cases[] = {
      {&fresh, kCacheNeverRead, false, 0, false},       {&none, kCacheWithoutLooking, false, 0, true},
      {&none, kCacheWheneverStored, false, 0, false},   {&stale, kCacheWheneverStored, false, 0, true},
      {&fresh, kCacheWhenCurrent, false, 0, true},      {&stale, kCacheWhenCurrent, false, 0, false},
      {&stale, kCacheWhenCurrent, false, 304, true},    {&stale, kCacheAfterFailure, true, 0, true},
      {&stale, kCacheAfterFailure, false, 0, false},    {&fresh, kCacheWhenHeadersCurrent, false, 0, false},
      {&fresh, kCacheWhenHeadersCurrent, false, 200, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cache.canUse(*c.url, c.policy, c.completed, c.status), c.use) << c.url->toString().toStdString() << " " << c.policy;
  // Forbidden by the server or by the request: nothing stored.
  const QUrl other(QStringLiteral("http://a.test/other"));
  // Declining to store is not a failure: all three calls return no error, and just the missing
  // entry shows that nothing was kept. The 404 is declined in spite of its max-age.
  ASSERT_FALSE(cache.store(other, answer("x", "no-store"), 0, false));
  ASSERT_FALSE(cache.store(other, answer("x", "max-age=60"), kCacheNeverStore, false));
  ASSERT_FALSE(cache.store(other, answer("x", "max-age=60", 404), 0, false));
  EXPECT_FALSE(cache.entry(other));
  // The session store goes with a new path; the permanent one stays.
  ASSERT_FALSE(cache.setStoragePath(tmp.filePath(QStringLiteral("cache"))));
  // The path is the same one as in SetUp. Setting it again is enough to empty the session store.
  EXPECT_FALSE(cache.entry(fresh));
  EXPECT_TRUE(cache.entry(stale));
}

TEST_F(HttpCacheTest, AnEntryMissingAHalfOrMixingTwoWritesIsNoEntry) {
  ASSERT_FALSE(cache.store(fresh, answer("the first body", "max-age=60"), 0, false));
  const auto whole = cache.entry(fresh);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, "the first body");
  // An entry is two files in one folder: the body and, under the bare key, its headers. The path
  // is worked out here so that each half can be damaged alone.
  const QString headers = QFileInfo(whole->bodyPath).dir().filePath(HttpCache::keyForURL(fresh) + QStringLiteral(".cachedheaders"));
  ASSERT_TRUE(QFile::exists(headers));
  // A body from a later write that never got its headers (a crash between the two renames).
  {
    QFile body(whole->bodyPath);
    ASSERT_TRUE(body.open(QIODevice::WriteOnly | QIODevice::Truncate));
    body.write("a second body");
  }
  // Both files exist, but the headers belong to the 14 bytes of the first body and not to the 13
  // written over it. The cache has to notice the mismatch and report no entry.
  EXPECT_FALSE(cache.entry(fresh));
  QFile::remove(whole->bodyPath);
  EXPECT_FALSE(cache.entry(fresh));  // headers alone
  // Storing again brings back both halves under the same names, so the headers path found earlier
  // is still the one to remove.
  ASSERT_FALSE(cache.store(fresh, answer("again", "max-age=60"), 0, false));
  QFile::remove(headers);
  EXPECT_FALSE(cache.entry(fresh));  // a body alone

  // A plain file stands where the store wants its folder, so the path cannot be set up and the
  // error is returned at once.
  QFile blocker(tmp.filePath(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  HttpCache blocked;
  EXPECT_EQ(blocked.setStoragePath(blocker.fileName()).code, kFileError);
}

TEST_F(HttpCacheTest, ACurrentAnswerSendsNothingAndAStaleOneAsksIfChanged) {
  // Asked for in this test and not in the fixture, so the other cache tests run without the
  // servers.
  SKYLARK_REQUIRE_SERVERS();
  TestHttpServer server;
  ASSERT_TRUE(server.start({}));
  auto engine = HttpEngine::create();
  HttpRequestSpec spec;
  spec.url = server.url(QStringLiteral("http"), QStringLiteral("/cached?age=60"));
  // The first pass fetches and stores, and the next two are answered from the store: three equal
  // results, but one line in the server's log.
  for (int i = 0; i < 3; ++i) {
    const HttpResult r = cachedGet(*engine, cache, spec);
    ASSERT_FALSE(r.error) << r.error.description.toStdString();
    EXPECT_EQ(r.body, "cached body");
  }
  EXPECT_EQ(server.log().filter(QStringLiteral("/cached")).size(), 1);

  // With an age of 0 the entry is out of date as soon as it is stored, so the second request has
  // to ask the server again.
  spec.url = server.url(QStringLiteral("http"), QStringLiteral("/cached?age=0"));
  ASSERT_FALSE(cachedGet(*engine, cache, spec).error);
  const HttpResult again = cachedGet(*engine, cache, spec);
  ASSERT_FALSE(again.error);
  // The server's reply to the conditional request is hidden from the caller, who gets the stored
  // body with status 200 as if it had been sent anew.
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, "cached body");
  // One request and not two: on the first there was no stored ETag to send.
  EXPECT_EQ(server.log().filter(QStringLiteral("if-none-match=\"v1\"")).size(), 1);
}

}  // namespace
