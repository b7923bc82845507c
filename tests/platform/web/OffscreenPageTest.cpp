// Off-screen pages: text and markup read back, a fragment wrapped in a document, one load at a
// time, a done callback starting the next load, the time limit, the blocking form off the main
// thread, and no script or remote request from the loaded mail.
#include "platform/web/OffscreenPage.h"

#include "WebTestSupport.h"
#include "support/CountingHttpServer.h"

#include <QThread>
#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::CountingHttpServer;
using testing::settle;
using testing::testWebProfile;
using testing::waitFor;

TEST(OffscreenPage, ReadsTextAndMarkupOneLoadAtATime) {
  CountingHttpServer server;
  OffscreenPage page(testWebProfile());
  std::optional<OffscreenPage::Result> first, second;
  const QString html = QStringLiteral("<p id=q>quoted <b>mail</b></p><script>document.getElementById('q').textContent='ran'</script>"
                                      "<img src=\"%1/beacon.png\" onerror=\"document.body.textContent='ran'\">").arg(server.url(QString()));
  ASSERT_TRUE(page.load(html, [&](const OffscreenPage::Result& r) {
    first = r;
    // The block may start the next load.
    EXPECT_TRUE(page.load(QStringLiteral("second"), [&](const OffscreenPage::Result& r2) { second = r2; }));
  }));
  EXPECT_TRUE(page.loading());
  EXPECT_FALSE(page.load(QStringLiteral("refused"), [](const OffscreenPage::Result&) { ADD_FAILURE() << "a refused load answered"; }));
  ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
  ASSERT_TRUE(first->ok) << first->error.toStdString();
  EXPECT_TRUE(first->text.contains(QStringLiteral("quoted mail")));
  EXPECT_FALSE(first->text.contains(QStringLiteral("ran")));
  EXPECT_TRUE(first->markup.startsWith(QStringLiteral("<html")));
  EXPECT_TRUE(first->markup.contains(QStringLiteral("<body")));
  EXPECT_TRUE(second->ok);
  EXPECT_TRUE(second->text.contains(QStringLiteral("second")));
  settle(200);
  EXPECT_EQ(server.count(), 0);
}

TEST(OffscreenPage, TimeLimitAndBlockingForm) {
  OffscreenPage page(testWebProfile());
  std::optional<OffscreenPage::Result> late;
  ASSERT_TRUE(page.load(QStringLiteral("<p>slow</p>"), [&](const OffscreenPage::Result& r) { late = r; }, 1));
  ASSERT_TRUE(waitFor([&] { return late.has_value(); }));
  EXPECT_FALSE(late->ok);
  EXPECT_FALSE(page.loading());
  settle(300);  // the load's own end afterwards changes nothing

  EXPECT_FALSE(page.loadBlocking(QStringLiteral("x")).ok);  // never on the main thread
  OffscreenPage::Result fromWorker;
  bool over = false;
  QThread* worker = QThread::create([&] {
    fromWorker = page.loadBlocking(QStringLiteral("<p>from a worker</p>"));
    over = true;
  });
  worker->start();
  ASSERT_TRUE(waitFor([&] { return over; }));
  worker->wait();
  delete worker;
  EXPECT_TRUE(fromWorker.ok) << fromWorker.error.toStdString();
  EXPECT_TRUE(fromWorker.text.contains(QStringLiteral("from a worker")));
}

}  // namespace
}  // namespace skylark
