// Request bodies built once (form bodies byte for byte, bodies read from files) and answers
// written to files (into place when whole, resumed with a "Range", and no file after a failed
// write), against tests/servers/http_test_server.py on loopback.
#include "platform/net/HttpEngine.h"
#include "platform/net/HttpBodyFile.h"
#include "platform/net/HttpErrors.h"
#include "platform/net/HttpForm.h"

#include "TestHttpServer.h"
#include "support/RequirePeer.h"
#include "support/WaitFor.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <mutex>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;

namespace {

// Byte i is i % 251 counted from the start of the whole, so pattern(n, from) is the tail of
// pattern(n): pattern(5, 3) holds 3 and 4. The period of 251 does not divide any power of two, so
// a 4096 byte block lost, doubled or moved changes the bytes and a comparison shows it. The
// download tests rely on the server's "/file" sending these same bytes. from must not be greater
// than n.
QByteArray pattern(qint64 n, qint64 from = 0) {
  QByteArray out(n - from, Qt::Uninitialized);
  for (qint64 i = from; i < n; ++i) out[i - from] = char(i % 251);
  return out;
}

// A file that cannot be opened reads as empty, so comparing with a non-empty expectation fails for
// a missing file as well as for a wrong one.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(HttpForm, UrlEncodedBodiesAndTheEscapeTable) {
  HttpForm form;
  form.addPostValue(QStringLiteral("a"), QStringLiteral("1"));
  form.addPostValue(QStringLiteral("b"), QStringLiteral("2"));
  const HttpFormBody two = form.build(QDir::tempPath());
  EXPECT_EQ(two.body, "a=1&b=2");
  // The length counts the encoded bytes of "a=1&b=2", which are 7. With no file part the body
  // stays in memory and bodyFile is empty.
  EXPECT_EQ(two.length, 7);
  EXPECT_EQ(two.contentType, "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_TRUE(two.bodyFile.isEmpty());

  // Each row gives a text and its escaped form. Escaping works on UTF-8 bytes, so the one
  // character U+00E9 becomes two escapes, %C3%A9. A space becomes %20 and not "+", and "~" is
  // escaped too, while "-", "." and "_" pass unchanged.
  struct Case {
    QString text;
    QByteArray encoded;
  } cases[] = {
      {QStringLiteral("a b&\u00e9"), "a%20b%26%C3%A9"},
      {QStringLiteral("-._"), "-._"},
      {QStringLiteral("~\"\\`:/?#[]@!$&'()*+,;=<>%{}|^"),
       "%7E%22%5C%60%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%3C%3E%25%7B%7D%7C%5E"},
      {QString(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpForm::encodeURL(c.text), c.encoded) << c.text.toStdString();

  HttpForm replaced;
  replaced.addPostValue(QStringLiteral("k"), QStringLiteral("1"));
  replaced.addPostValue(QStringLiteral("x"), QStringLiteral("0"));
  replaced.addPostValue(QStringLiteral("k"), QStringLiteral("2"));
  // Setting drops both earlier values of "k" and appends the new one at the end, which is why "x"
  // comes first in the result. Adding, in contrast, keeps duplicates.
  replaced.setPostValue(QStringLiteral("k"), QStringLiteral("3"));
  EXPECT_EQ(replaced.build(QDir::tempPath()).body, "x=0&k=3");
}

TEST(HttpForm, MultipartBodiesByteForByte) {
  QTemporaryDir tmp;
  HttpForm fields;
  fields.setFormat(HttpForm::Multipart);
  fields.addPostValue(QStringLiteral("a"), QStringLiteral("1"));
  fields.addPostValue(QStringLiteral("b"), QStringLiteral("2"));
  // Passing the boundary "B" makes the body predictable to the byte. The multipart format alone
  // does not call for a body file: without a file part the body is still built in memory.
  const HttpFormBody noFiles = fields.build(tmp.path(), "B");
  EXPECT_EQ(noFiles.body, "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B\r\n"
                          "Content-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--B--\r\n");
  EXPECT_EQ(noFiles.contentType, "multipart/form-data; charset=utf-8; boundary=B");
  EXPECT_NE(fields.build(tmp.path()).contentType, fields.build(tmp.path()).contentType);  // a fresh boundary each time

  // One field and one file part: assembled in a body file of the user's own, multipart whatever
  // the format asked.
  HttpForm withFile;
  withFile.addPostValue(QStringLiteral("a"), QStringLiteral("1"));
  // The two empty arguments leave the file name and the content type to their defaults, seen below
  // as "file" and "application/octet-stream".
  withFile.addData("DATA", {}, {}, QStringLiteral("f"));
  const HttpFormBody one = withFile.build(tmp.path(), "B");
  ASSERT_FALSE(one.error);
  EXPECT_EQ(withFile.format(), HttpForm::Multipart);
  ASSERT_FALSE(one.bodyFile.isEmpty());
  // Masking the permissions with the two read bits must leave nothing: neither the group nor
  // others may read the assembled body.
  EXPECT_EQ(QFileInfo(one.bodyFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  const QByteArray expected = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B\r\n"
                              "Content-Disposition: form-data; name=\"f\"; filename=\"file\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\nDATA\r\n--B--\r\n";
  EXPECT_EQ(readAll(one.bodyFile), expected);
  // The length covers the boundaries and part headers too, not just the four bytes of data.
  EXPECT_EQ(one.length, expected.size());

  // A file name that would end its header line and start one of its own stays on its line.
  QFile named(tmp.filePath(QStringLiteral("a\"b\r\nX-Evil: 1.txt")));
  // Linux file names may hold quotes and line breaks, so such a file can really be created here.
  ASSERT_TRUE(named.open(QIODevice::WriteOnly));
  named.write("x");
  named.close();
  HttpForm evil;
  ASSERT_FALSE(evil.addFile(named.fileName(), {}, QStringLiteral("text/plain"), QStringLiteral("up\"load")));
  const QByteArray body = readAll(evil.build(tmp.path(), "B").bodyFile);
  // A quote gets a backslash before it, and CR and LF each turn into a space, hence the two spaces
  // before "X-Evil". The field name goes through the same quoting: up"load becomes up\"load.
  EXPECT_TRUE(body.contains("Content-Disposition: form-data; name=\"up\\\"load\"; filename=\"a\\\"b  X-Evil: 1.txt\"\r\n"));
  EXPECT_FALSE(body.contains("\nX-Evil"));

  HttpForm missing;
  // A missing file is reported when it is added, not first when the body is built.
  const Error gone = missing.addFile(tmp.filePath(QStringLiteral("nothing")), {}, {}, QStringLiteral("f"));
  EXPECT_EQ(gone.code, kInternalBuild);
  EXPECT_EQ(gone.description, QStringLiteral("No file exists at %1").arg(tmp.filePath(QStringLiteral("nothing"))));
  // The form remembers the failed addFile, so build fails with the same code and does not produce
  // a body that lacks the file.
  EXPECT_EQ(missing.build(tmp.path()).error.code, kInternalBuild);
  EXPECT_EQ(missing.addFile(tmp.path(), {}, {}, QStringLiteral("f")).code, kInternalBuild);  // a folder
}

// Gives each test a server, a directory and an engine of its own, so log counts and connection
// numbers start afresh. A fatal failure in SetUp keeps the test body from running with a null
// engine. The engine is declared last, so its reference is dropped first, while the directory and
// the server are still there.
class HttpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(server.start({}));
    engine = HttpEngine::create();
  }
  // The spec is taken by value and moved into the engine. A caller's own spec is therefore
  // untouched and can be changed and run again.
  HttpResult run(HttpRequestSpec s) { return engine->start(std::move(s))->wait(60s); }
  // With a destination set, the answer's bytes go to that file and the result's body stays empty.
  // The method is left at its default, GET.
  HttpRequestSpec get(const QString& pathAndQuery, const QString& destination) {
    HttpRequestSpec s;
    s.url = server.url(QStringLiteral("http"), pathAndQuery);
    s.downloadDestination = destination;
    return s;
  }
  TestHttpServer server;
  QTemporaryDir tmp;
  std::shared_ptr<HttpEngine> engine;
};

TEST_F(HttpFiles, ALargeFileBodyArrivesWholeAndAMadeFileGoes) {
  const QString path = tmp.filePath(QStringLiteral("body"));
  // The digest is taken from the blocks as they are written, so the expected value does not depend
  // on reading the file back.
  QCryptographicHash sha(QCryptographicHash::Sha256);
  {
    // The inner scope closes the file and so flushes QFile's buffer before the request reads it.
    // Without that the last bytes could be missing from the body.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray block = pattern(1 << 20);
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(f.write(block), block.size());
      sha.addData(block);
    }
  }
  HttpRequestSpec s;
  s.url = server.url(QStringLiteral("http"), QStringLiteral("/digest"));
  s.method = "POST";
  s.bodyFile = path;
  // Hands the file over to the request, which deletes it. It must be gone by the time wait has
  // returned.
  s.removeBodyFile = true;
  const HttpResult r = run(s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  // The server answers with the hex SHA-256 of what it received, a space and the byte count: 100
  // blocks of 1 MiB make 104857600.
  EXPECT_EQ(r.body, sha.result().toHex() + " " + QByteArray::number(100 << 20));
  EXPECT_FALSE(QFile::exists(path));

  // A caller's file stays.
  QFile small(tmp.filePath(QStringLiteral("mine")));
  ASSERT_TRUE(small.open(QIODevice::WriteOnly));
  small.write("hello");
  small.close();
  // The same spec goes out again with two fields changed. The first file no longer exists, so
  // bodyFile has to be replaced before the second run.
  s.bodyFile = small.fileName();
  s.removeBodyFile = false;
  const HttpResult mine = run(s);
  EXPECT_EQ(mine.body, QCryptographicHash::hash("hello", QCryptographicHash::Sha256).toHex() + " 5");
  EXPECT_TRUE(QFile::exists(small.fileName()));
}

TEST_F(HttpFiles, ADownloadReplacesTheFileAndAResumeAsksForTheRest) {
  const QString dest = tmp.filePath(QStringLiteral("file"));
  QFile old(dest);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older file");
  old.close();
  const HttpResult whole = run(get(QStringLiteral("/file?n=300000"), dest));
  ASSERT_FALSE(whole.error) << whole.error.description.toStdString();
  // The answer went to the file, so none of it is held in memory as well.
  EXPECT_TRUE(whole.body.isEmpty());
  EXPECT_EQ(readAll(dest), pattern(300000));
  // While a download runs its bytes collect under the ".part" name. After success that name must
  // be free again, or a later resume would find a part that belongs to nothing.
  EXPECT_FALSE(QFile::exists(dest + QStringLiteral(".part")));

  // The server stops after 5000 bytes: the stall limit ends the try and its part is kept.
  const QString next = tmp.filePath(QStringLiteral("resumed"));
  HttpRequestSpec first = get(QStringLiteral("/file?n=20000&stall=5000"), next);
  first.allowResume = true;
  // The default stall limit is 120 s, so a short one is set to keep the test quick.
  first.stallLimit = 1s;
  const HttpResult cut = run(first);
  EXPECT_EQ(cut.error.code, kTimedOut);
  // Nothing appears under the final name until the answer is whole. The 5000 bytes that did arrive
  // are found under ".part" alone.
  EXPECT_FALSE(QFile::exists(next));
  EXPECT_EQ(QFileInfo(next + QStringLiteral(".part")).size(), 5000);
  // The same file without the stall, so this time the server can send all it is asked for.
  HttpRequestSpec again = get(QStringLiteral("/file?n=20000"), next);
  again.allowResume = true;
  const HttpResult rest = run(again);
  ASSERT_FALSE(rest.error) << rest.error.description.toStdString();
  EXPECT_EQ(rest.status, 206);
  EXPECT_EQ(rest.resumedFrom, 5000);
  // The part holds bytes 0 to 4999, so its size, 5000, is also the offset of the first byte still
  // missing. Exactly one request may carry that range.
  EXPECT_EQ(server.log().filter(QStringLiteral("range=bytes=5000-")).size(), 1);
  // Comparing the whole file shows that the kept part and the new bytes meet without a gap or an
  // overlap.
  EXPECT_EQ(readAll(next), pattern(20000));
  EXPECT_FALSE(QFile::exists(next + QStringLiteral(".part")));

  // A part left behind is not continued unless asked: the download starts afresh.
  QFile stale(dest + QStringLiteral(".part"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("junk");
  stale.close();
  // allowResume is not set here, so the four bytes of "junk" must not end up in the file. dest
  // still holds the 300000 bytes of the first download, so equality with 1000 bytes also shows
  // that no old tail remains.
  ASSERT_FALSE(run(get(QStringLiteral("/file?n=1000"), dest)).error);
  EXPECT_EQ(readAll(dest), pattern(1000));
}

TEST_F(HttpFiles, ATimedOutDownloadStartsAgainFromItsPart) {
  // The server stops after 5000 bytes on the first try and sends the rest to a "Range".
  const QString dest = tmp.filePath(QStringLiteral("retried"));
  HttpRequestSpec s = get(QStringLiteral("/file?n=20000&stall=5000"), dest);
  s.allowResume = true;
  s.stallLimit = 300ms;
  // One retry means at most two starts. Here the engine itself resumes from the part within a
  // single call, where the test above needed a second request.
  s.retriesOnTimeout = 1;
  const HttpResult r = run(s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  EXPECT_EQ(r.retries, 1);
  EXPECT_EQ(r.status, 206);
  // The result describes the last try: status 206 and the offset at which it took up the part.
  EXPECT_EQ(r.resumedFrom, 5000);
  EXPECT_EQ(readAll(dest), pattern(20000));
  EXPECT_FALSE(QFile::exists(dest + QStringLiteral(".part")));
  // "range=-" marks a request without a "Range". The second try comes on a new connection, conn=2,
  // since the first one was still stuck in the middle of an answer.
  EXPECT_EQ(server.log().filter(QStringLiteral("/file")),
            (QStringList{QStringLiteral("conn=1 GET /file n=20000 range=-"), QStringLiteral("conn=2 GET /file n=20000 range=bytes=5000-")}));
}

TEST_F(HttpFiles, TimeOutRetriesStartOnlyWhatMayReachTheServerTwice) {
  // retries is what the spec permits and starts is how many requests the server must see, the
  // first one included.
  struct Case {
    QByteArray method;
    bool repeatable;
    int retries;
    int starts;
  };
  // A GET with 2 retries starts 3 times. A POST may already have changed something on the server
  // when the answer fails to come, so it starts once even with 2 retries allowed, unless the
  // caller marks it repeatable: then 1 retry gives 2 starts.
  for (const Case& c : {Case{"GET", false, 0, 1}, Case{"GET", false, 2, 3}, Case{"POST", false, 2, 1}, Case{"POST", true, 1, 2}}) {
    // The cases share one server and its log keeps growing, so each case counts from the number of
    // starts seen before it.
    auto startsSeen = [&] { return int(server.log().filter(QStringLiteral(" /silent len=")).size()); };
    const int before = startsSeen();
    HttpRequestSpec s;
    s.url = server.url(QStringLiteral("http"), QStringLiteral("/silent"));
    s.method = c.method;
    if (c.method == "POST") s.body = "change";
    s.repeatable = c.repeatable;
    s.retriesOnTimeout = c.retries;
    s.stallLimit = 200ms;
    const HttpResult r = run(s);
    EXPECT_EQ(r.error.code, kTimedOut) << c.method.constData() << " " << c.retries;
    EXPECT_EQ(r.retries, c.starts - 1);
    // The client can time out before the server's line shows in the log, so first wait for the
    // expected number. The exact comparison that follows then catches a start too many.
    EXPECT_TRUE(skylark::testing::waitFor([&] { return startsSeen() >= before + c.starts; }));
    EXPECT_EQ(startsSeen() - before, c.starts) << c.method.constData() << " " << c.retries;
  }
}

TEST_F(HttpFiles, AFullDiskFailsTheDownloadAndLeavesNoFile) {
  const QString small = tmp.filePath(QStringLiteral("small"));
  ASSERT_TRUE(QDir().mkpath(small));
  // The mount makes a disk of 1 MiB, too small for the 3000000 bytes asked for, so a write fails
  // partway. After the mount the test uses EXPECT and no ASSERT: an early return would skip the
  // unmount and leave tmp with a mounted folder it cannot remove.
  if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=1m") != 0)
    SKYLARK_MISSING_PEER("a 1 MB tmpfs could not be mounted (needs root)");
  const QString dest = small + QStringLiteral("/file");
  const HttpResult r = run(get(QStringLiteral("/file?n=3000000"), dest));
  EXPECT_EQ(r.error.code, kFileError) << r.error.description.toStdString();
  // Checked while the tmpfs is still mounted. After the unmount the path would lead into the
  // folder beneath, and a missing file would prove nothing.
  EXPECT_FALSE(QFile::exists(dest));
  EXPECT_FALSE(QFile::exists(dest + QStringLiteral(".part")));
  ::umount(QFile::encodeName(small).constData());
}

}  // namespace

namespace {

TEST(HttpBodyFile, Base64IsEncodedAsItIsWrittenAndEqualsTheWhole) {
  QTemporaryDir tmp;
  // With the three bytes of "abc" in front, 1000006 bytes are encoded. That is one more than a
  // multiple of three, so the encoding has to end in "==" padding.
  const QByteArray message = pattern(1'000'003);
  // QBuffer works on an array it can change, so it gets a copy and message stays as the reference
  // for the comparison.
  QByteArray source = message;
  QBuffer device(&source);
  ASSERT_TRUE(device.open(QIODevice::ReadOnly));
  HttpBodyFile body(tmp.path());
  body.write("<m:Content>");
  // Encoded alone, "ab" would be "YWI=", with padding in the middle of the stream. The two bytes
  // must wait for "c" to give "YWJj", as in the encoding of the whole.
  body.writeBase64("ab");  // pieces that do not fall on groups of three
  body.writeBase64("c");
  body.writeBase64(device);
  // Plain text after Base64 closes the encoding: the byte still held back is padded and written
  // before the tag.
  body.write("</m:Content>");
  const HttpBodyFile::Finished done = body.finish();
  ASSERT_FALSE(done.error);
  EXPECT_EQ(readAll(done.path), "<m:Content>" + (QByteArray("abc") + message).toBase64() + "</m:Content>");
  EXPECT_EQ(done.length, QFileInfo(done.path).size());

  // A body never finished leaves no file.
  QString left;
  {
    HttpBodyFile dropped(tmp.path());
    dropped.write("x");
    // Lists the folder while the body is still open. The list is used just for the message if the
    // check below fails.
    left = QDir(tmp.path()).entryList(QDir::Files).join(QLatin1Char(','));
  }
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{QFileInfo(done.path).fileName()}) << left.toStdString();
}

}  // namespace

namespace {

TEST_F(HttpFiles, ProgressIsCoalescedAndEndsAtTheWhole) {
  // The callbacks and the test may run on different threads, so reports and lastBeforeFinish are
  // touched under this mutex.
  std::mutex mutex;
  std::vector<HttpProgress> reports;
  std::atomic<bool> finished{false};
  bool lastBeforeFinish = false;
  HttpRequestSpec s = get(QStringLiteral("/trickle?n=40&ms=20"), tmp.filePath(QStringLiteral("slow")));
  s.onProgress = [&](const HttpProgress& p) {
    std::lock_guard lock(mutex);
    reports.push_back(p);
  };
  s.onFinished = [&](const HttpResult&) {
    std::lock_guard lock(mutex);
    // The report of all 40 bytes has to arrive before onFinished, so a progress display is
    // complete by the time the end is announced.
    lastBeforeFinish = !reports.empty() && reports.back().received == 40;
    finished = true;
  };
  // Started before the request, so the elapsed time is never shorter than the transfer and the
  // bound on the number of reports holds on a slow machine too.
  QElapsedTimer clock;
  clock.start();
  const HttpResult r = run(s);
  ASSERT_FALSE(r.error) << r.error.description.toStdString();
  // wait may return before onFinished has run. The callbacks refer to locals of this test, so it
  // must see finished before it reads the reports and leaves.
  ASSERT_TRUE(skylark::testing::waitFor([&] { return finished.load(); }));
  std::lock_guard lock(mutex);
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(lastBeforeFinish);
  EXPECT_EQ(reports.back().receiveTotal, 40);
  // 40 bytes over about 800 ms: one report per 100 ms at most, and the closing one.
  EXPECT_LE(qint64(reports.size()), clock.elapsed() / 100 + 2);
  // Equal counts in a row are allowed, but a report may never fall behind the one before it.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].received, reports[i - 1].received);
}

}  // namespace
