// A request's copy (what goes along and what stays) and the counting stream over a buffer.
#include "platform/net/HttpCountingStream.h"
#include "platform/net/HttpRequest.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::http;
using namespace std::chrono_literals;

namespace {

// Fills in the fields, copies, and compares one by one. A setting added to the spec needs a line
// here as well, or its loss in a copy goes unnoticed.
TEST(HttpRequestCopy, SettingsGoAlongCallbacksAndAMadeFileStay) {
  HttpRequestSpec s;
  s.url = QUrl(QStringLiteral("https://mail.example.com/EWS/Exchange.asmx"));
  s.method = "POST";
  s.body = "body";
  // Neither this path nor the destination is opened. No request is started, so just the strings
  // matter.
  s.bodyFile = QStringLiteral("/tmp/made-by-the-request");
  s.removeBodyFile = true;
  s.headers = {{"Content-Type", "text/xml"}};
  s.user = QStringLiteral("alice");
  s.password = QStringLiteral("pw");
  s.authMethods = kAuthNtlm;
  s.stallLimit = 7s;
  s.retriesOnTimeout = 2;
  s.followRedirects = true;
  s.rfc2616Redirects = true;
  s.allowResume = true;
  s.compressBody = true;
  s.allowCompressedResponse = true;
  s.downloadDestination = QStringLiteral("/tmp/d");
  s.onFinished = [](const HttpResult&) {};
  s.onProgress = [](const HttpProgress&) {};
  s.commitGate = [] { return true; };
  s.allowConnect = [](const sockaddr*) { return true; };
  const HttpRequestSpec c = s.copiedSettings();
  EXPECT_EQ(c.url, s.url);
  EXPECT_EQ(c.method, s.method);
  EXPECT_EQ(c.body, s.body);
  EXPECT_EQ(c.bodyFile, s.bodyFile);
  EXPECT_EQ(c.headers, s.headers);
  EXPECT_EQ(c.user, s.user);
  EXPECT_EQ(c.password, s.password);
  EXPECT_EQ(c.authMethods, s.authMethods);
  EXPECT_EQ(c.stallLimit, s.stallLimit);
  EXPECT_EQ(c.retriesOnTimeout, 2);
  EXPECT_TRUE(c.followRedirects && c.rfc2616Redirects && c.allowResume && c.compressBody && c.allowCompressedResponse);
  EXPECT_EQ(c.downloadDestination, s.downloadDestination);
  // The path is copied but not the duty to delete the file. If both specs had it, the one that
  // ended first would take the file away from the other.
  EXPECT_FALSE(c.removeBodyFile);
  EXPECT_FALSE(c.onFinished);
  EXPECT_FALSE(c.onProgress);
  EXPECT_FALSE(c.commitGate);
  EXPECT_FALSE(c.allowConnect);
  EXPECT_FALSE(c.callbackQueue);
}

TEST(HttpCountingStream, PassesReadsOnAndCountsThem) {
  QByteArray bytes(100000, 'z');
  QBuffer inner(&bytes);
  // The inner buffer is not open yet: opening the counting stream opens it, and closing the stream
  // closes it again.
  HttpCountingStream counting(&inner);
  EXPECT_FALSE(counting.open(QIODevice::ReadWrite));  // read only
  ASSERT_TRUE(counting.open(QIODevice::ReadOnly));
  EXPECT_TRUE(inner.isOpen());
  // total is the running sum over the rows. After 0, 1 and 4095 bytes it is 4096, so asking for
  // 200000 yields the remaining 95904 and ends at 100000. A read at the end yields 0 and leaves
  // the count alone.
  struct Case {
    qint64 asked, got, total;
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{4095, 4095, 4096}, Case{200000, 95904, 100000}, Case{10, 0, 100000}}) {
    char buffer[200000];
    EXPECT_EQ(counting.read(buffer, c.asked), c.got) << c.asked;
    EXPECT_EQ(counting.count(), c.total) << c.asked;
  }
  EXPECT_TRUE(counting.atEnd());
  counting.close();
  EXPECT_FALSE(inner.isOpen());
}

TEST(HttpCountingStream, OnlyReadingEventsReachItsListeners) {
  QByteArray bytes;
  QBuffer inner(&bytes);
  // Here the inner device is already open, for writing too, and the counting stream must still
  // open over it.
  ASSERT_TRUE(inner.open(QIODevice::ReadWrite));
  HttpCountingStream counting(&inner);
  ASSERT_TRUE(counting.open(QIODevice::ReadOnly));
  int ready = 0, written = 0, closing = 0;
  QObject::connect(&counting, &QIODevice::readyRead, [&] { ++ready; });
  QObject::connect(&counting, &QIODevice::bytesWritten, [&] { ++written; });
  QObject::connect(&counting, &QIODevice::aboutToClose, [&] { ++closing; });
  // Both signals are raised by hand, so no data has to move. The reading one is passed on, the
  // writing one is not.
  emit inner.readyRead();
  emit inner.bytesWritten(4);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(written, 0);
  // Closing the inner device emits its aboutToClose, which listeners of the counting stream must
  // hear as well.
  inner.close();
  EXPECT_EQ(closing, 1);
}

}  // namespace
