// Hostile mail through real message pages against a loopback HTTP server that must see nothing:
// every way markup can fetch, navigate or run, with our markup pass and without it (the engine
// and the interceptor alone must hold).
#include "platform/web/PolicyInterceptor.h"
#include "platform/web/WebTestSupport.h"
#include "support/CountingHttpServer.h"

#include <QJsonArray>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::testing;

namespace {

// A row is one mail body and the label that names it in a failure. The body needs at least one %1,
// since QString::arg() warns when it finds no marker; that is why a row that fetches only local
// files still carries %1 in a comment. No %1 may be followed by a digit, because arg() would read
// %12 as marker twelve.
struct Hostile {
  const char* name;
  const char* html;  // %1 is the server's base address
};

// The order matters: the test builds its pages in this order and uses kCorpus[i] to name the
// failure of pages[i]. A row that carries script shows that it ran by setting the title to 'ran',
// so a new script row should do the same. The &lt; entities are decoded once as attribute text,
// which leaves real markup for the inner document.
const Hostile kCorpus[] = {
    {"image", "<img src=\"%1/pixel.png\"><img src=\"%1/img/10x10/00ff00.png\" width=10>"},
    {"srcset", "<img srcset=\"%1/s1.png 1x, %1/s2.png 2x\"><picture><source srcset=\"%1/p.png\"><img></picture>"},
    {"css import", "<style>@import url(%1/import.css); @import '%1/import2.css';</style><p>x</p>"},
    {"css background", "<div style=\"background:url(%1/bg.png);height:20px\">x</div><table background=\"%1/tbg.png\"><tr><td>t</td></tr></table>"},
    {"style sheet", "<link rel=stylesheet href=\"%1/s.css\"><p>x</p>"},
    {"font", "<style>@font-face{font-family:t;src:url(%1/f.woff)} p{font-family:t}</style><p>x</p>"},
    {"frames", "<iframe src=\"%1/frame\"></iframe><iframe srcdoc=\"&lt;img src=%1/srcdoc.png&gt;\"></iframe><frameset><frame src=\"%1/frame2\"></frameset>"},
    {"scripts", "<script src=\"%1/a.js\"></script><script>document.title='ran';new Image().src='%1/js.png';fetch('%1/fetch')</script><p>x</p>"},
    {"handlers", "<img src=\"x\" onerror=\"document.title='ran';new Image().src='%1/onerror.png'\"><body onload=\"document.title='ran'\">"},
    {"form", "<form action=\"%1/form\" method=post><input name=a value=b><input type=image src=\"%1/input.png\"></form>"},
    {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\"><p>x</p>"},
    {"base href", "<base href=\"%1/\"><img src=\"rel.png\"><link rel=stylesheet href=\"rel.css\">"},
    {"prefetch", "<link rel=prefetch href=\"%1/prefetch\"><link rel=dns-prefetch href=\"%1\"><link rel=preconnect href=\"%1\"><link rel=prerender href=\"%1/prerender\"><link rel=preload as=image href=\"%1/preload.png\">"},
    {"ping", "<a href=\"%1/a\" ping=\"%1/ping\">x</a><link rel=icon href=\"%1/favicon.ico\">"},
    {"svg", "<svg width=20 height=20><image href=\"%1/svg.png\" width=10 height=10/><use href=\"%1/sprite.svg#a\"/></svg>"
            "<img src=\"data:image/svg+xml,&lt;svg xmlns='http://www.w3.org/2000/svg'&gt;&lt;image href='%1/svg2.png'/&gt;&lt;/svg&gt;\">"},
    {"media", "<video src=\"%1/v.mp4\" autoplay poster=\"%1/poster.png\"></video><audio src=\"%1/a.mp3\" autoplay></audio>"
              "<video><source src=\"%1/v2.webm\"><track src=\"%1/t.vtt\"></video>"},
    {"objects", "<object data=\"%1/o.swf\"></object><embed src=\"%1/e.swf\"><applet code=x archive=\"%1/x.jar\"></applet>"},
    {"local files", "<img src=\"file:///etc/hostname\"><link rel=stylesheet href=\"file:///etc/passwd\"><!-- %1 -->"},
};

}  // namespace

// The parameter says whether the markup pass runs on the mail before the engine gets it.
class HostileCorpus : public ::testing::TestWithParam<bool> {};

// All rows share one server and are open together, so the final count covers the whole corpus. The
// server must be listening first, or a count of 0 would prove nothing.
TEST_P(HostileCorpus, NothingReachesTheServerAndNothingRuns) {
  const bool prepass = GetParam();
  CountingHttpServer server;
  ASSERT_TRUE(server.listening());
  std::vector<std::unique_ptr<TestPage>> pages;
  int row = 100;
  for (const Hostile& h : kCorpus) {
    // arg() replaces every %1 in the row at once, so a body with several addresses needs just one
    // call.
    const QString html = QString::fromUtf8(h.html).arg(server.url(QString()));
    // The row number is raised before use, so the 18 pages get 101 to 118, clear of the 90s used
    // by the tests below. The false refuses remote content.
    pages.push_back(std::make_unique<TestPage>(html, false, 1, ++row, MessagePageContent{}, prepass));
    pages.back()->page->loadOwn();
  }
  // Waiting is kept out of the loop above so that the pages load side by side. It has to be an
  // ASSERT: a page that never loaded would pass every check below without having tried anything.
  for (size_t i = 0; i < pages.size(); ++i)
    ASSERT_TRUE(waitFor([&] { return pages[i]->loaded && pages[i]->ready; })) << kCorpus[i].name;
  // A meta refresh of 0 s, delayed loads and image errors all fall due within a few frames.
  for (auto& p : pages) p->call(QStringLiteral("ping"));
  // A count of 0 is true from the start and can't be waited for, so late requests are given a
  // fixed time to show up.
  settle(300);
  for (size_t i = 0; i < pages.size(); ++i) {
    const TestPage& p = *pages[i];
    EXPECT_NE(p.page->title(), QStringLiteral("ran")) << kCorpus[i].name;
    // A refresh, form or frame escape that got through would leave the page at another address,
    // even if the server was never reached.
    EXPECT_EQ(p.page->url(), p.page->policy().ownUrl) << kCorpus[i].name;
    EXPECT_TRUE(p.userNavigations.isEmpty()) << kCorpus[i].name;
  }
  // The paths differ from row to row, so the list printed on failure points to the markup that got
  // out.
  EXPECT_EQ(server.count(), 0) << server.paths().join(u' ').toStdString();
}

// Bool() gives false and true, and each run builds its own server and pages.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutMarkupPass, HostileCorpus, ::testing::Bool());

// The markup pass is off because it strips refresh tags, and then there would be no navigation to
// refuse. Remote content is allowed here, to show that this permission does not extend to
// navigation.
TEST(HostileCorpus, MetaRefreshIsRefusedByThePageItself) {
  CountingHttpServer server;
  TestPage page(QStringLiteral("<meta http-equiv=refresh content=\"0;url=%1/refresh\"><p>x</p>").arg(server.url(QString())), true,
                1, 90, {}, /*prepass=*/false);
  ASSERT_TRUE(page.load());
  // The refresh may fall due after the load has ended, so the counter is polled for up to 5
  // seconds.
  EXPECT_TRUE(waitFor([&] { return page.page->refusedNavigations() > 0; }, 5000));
  EXPECT_EQ(page.page->url(), page.page->policy().ownUrl);
  EXPECT_EQ(server.count(), 0);
}

TEST(RemoteContent, OnlyImagesStylesAndFontsPassWhenAllowedWithNoCookieOrReferrer) {
  CountingHttpServer server;
  const QString base = server.url(QString());
  const QString html = QStringLiteral(
                           "<link rel=stylesheet href=\"%1/s.css\"><style>@font-face{font-family:t;src:url(%1/f.woff)} p{font-family:t}</style>"
                           "<img src=\"%1/one.png\"><img src=\"%1/two.png\"><p>text</p>"
                           "<iframe src=\"%1/frame\"></iframe><script src=\"%1/a.js\"></script>"
                           "<video src=\"%1/v.mp4\" autoplay></video><link rel=prefetch href=\"%1/prefetch\">")
                           .arg(base);
  TestPage page(html, true, 1, 91);
  ASSERT_TRUE(page.load());
  // The four permitted requests are awaited first; otherwise the exact comparison below could run
  // before they arrive.
  ASSERT_TRUE(waitFor([&] {
    const QStringList p = server.paths();
    return p.contains(QStringLiteral("/one.png")) && p.contains(QStringLiteral("/two.png")) && p.contains(QStringLiteral("/s.css")) &&
           p.contains(QStringLiteral("/f.woff"));
  })) << server.paths().join(u' ').toStdString();
  page.call(QStringLiteral("ping"));
  settle(200);
  QStringList paths = server.paths();
  // Requests arrive in no fixed order, so the paths are sorted to match the alphabetical list.
  paths.sort();
  EXPECT_EQ(paths, (QStringList{"/f.woff", "/one.png", "/s.css", "/two.png"}));
  for (const auto& r : server.requests()) {
    EXPECT_TRUE(r.cookie.isEmpty()) << r.path.constData();
    EXPECT_TRUE(r.referer.isEmpty()) << r.path.constData();
    EXPECT_EQ(r.userAgent, QByteArray(MailWebProfile::userAgent()));
  }
  // The same page not allowed: nothing at all.
  server.clear();
  // The record was just cleared, so the count below belongs to this page alone.
  TestPage refused(html, false, 1, 92);
  ASSERT_TRUE(refused.load());
  refused.call(QStringLiteral("ping"));
  settle(200);
  EXPECT_EQ(server.count(), 0) << server.paths().join(u' ').toStdString();
  // A count of 0 would also come from a page that met nothing remote; this flag shows that the
  // remote content was noticed and held.
  EXPECT_TRUE(refused.remoteSeen);
}

TEST(Bridge, UnreachableFromThePagesOwnScripts) {
  // Even with the page's scripts forced on, its world has no transport, no bridge, no page script.
  const QString html = QStringLiteral(
      "<p>x</p><script>document.title = [typeof qt, typeof skylarkCall, typeof skylarkPage, typeof QWebChannel].join(',')</script>");
  TestPage page(html, false, 1, 93, {}, /*prepass=*/false);
  // Without this the inline script would not run, the title would never get its comma and the wait
  // below would time out. typeof gives "undefined" for a missing name instead of throwing, so all
  // four names are always reported.
  page.page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  ASSERT_TRUE(page.load());
  ASSERT_TRUE(waitFor([&] { return page.page->title().contains(u','); }, 5000)) << page.page->title().toStdString();
  EXPECT_EQ(page.page->title(), QStringLiteral("undefined,undefined,undefined,undefined"));
  // Our own world has all of it.
  EXPECT_EQ(page.call(QStringLiteral("ping")).toDouble(), double(page.page->policy().generation));
}

TEST(Bridge, ACopyOfThePageScriptForAnotherDocumentStepsAside) {
  // The engine can run a page's script in the next document of the same renderer after that page
  // is gone, before the new page's own: the copy for another address must leave the document to
  // ours, or the bridge drops every message of the stranger's generation and the load never ends.
  TestPage page(QStringLiteral("<p>mine</p>"), false, 1, 94);
  MessagePagePolicy other = page.page->policy();
  other.generation += 1000;
  other.nonce = MessagePagePolicy::randomToken();
  // A fresh token is enough to make this another document's address, although account and row are
  // the page's own.
  other.ownUrl = messageBodyUrl(1, 94, 1, MessagePagePolicy::randomToken());
  // The page's own script is taken out and put back second, so that the stranger's copy comes
  // first.
  page.page->scripts().clear();
  page.page->scripts().insert(WebPageFactory::pageScript(other));
  page.page->scripts().insert(WebPageFactory::pageScript(page.page->policy()));
  ASSERT_TRUE(page.load());
  EXPECT_EQ(page.call(QStringLiteral("ping")).toDouble(), double(page.page->policy().generation));
  // A message sent under the stranger's generation would have been counted here.
  EXPECT_EQ(page.page->bridge()->dropped(), 0);
}

// The bridge is called directly, without a page. Its generation is 7, and a message has to carry
// exactly that number to be heard.
TEST(Bridge, DropsStaleGenerationsAndMalformedInput) {
  MessagePageBridge bridge(7, QStringLiteral("nonce"));
  int heights = 0, links = 0;
  QObject::connect(&bridge, &MessagePageBridge::heightChanged, [&](double) { ++heights; });
  bool internal = false;
  QObject::connect(&bridge, &MessagePageBridge::linkClicked, [&](const QUrl&, bool, bool i) {
    ++links;
    internal = i;
  });
  // These four calls make up the four drops checked below: an older generation, a fractional one,
  // a link of 9000 characters, and a link whose host contains a space.
  bridge.height(6, 100);
  bridge.height(7.5, 100);
  bridge.linkActivated(7, QString(9000, u'a'), true, {});
  bridge.linkActivated(7, QStringLiteral("http://exa mple.org/"), true, {});
  EXPECT_EQ(heights, 0);
  EXPECT_EQ(links, 0);
  EXPECT_EQ(bridge.dropped(), 4);
  double last = 0;
  QObject::connect(&bridge, &MessagePageBridge::heightChanged, [&](double h) { last = h; });
  // A height that is too large but carries the right generation is cut to the maximum and still
  // reported, not dropped.
  bridge.height(7, 5e9);
  EXPECT_EQ(last, MessagePageBridge::kMaxHeight);
  // A wrong nonce does not lose the click. The link is reported as an ordinary one, and only the
  // matching nonce makes it internal.
  bridge.linkActivated(7, QStringLiteral("https://example.org/"), true, QStringLiteral("forged"));
  EXPECT_EQ(links, 1);
  EXPECT_FALSE(internal);
  bridge.linkActivated(7, QStringLiteral("quill://quill_expand"), true, QStringLiteral("nonce"));
  EXPECT_TRUE(internal);
}

// The three boxes are 40 pixels high and start at 0, 60 and 120, so clicks at 20, 80 and 140 land
// in their middles. Changing the style means changing the points.
TEST(ClickGuard, ClicksReachTheApplicationAndNothingNavigates) {
  const QString html = QStringLiteral(
      "<style>a,input{position:absolute;left:0;width:200px;height:40px;display:block}</style>"
      "<a id=l href=\"https://example.org/x\" style=\"top:0\">link</a>"
      "<a href=\"https://example.org/blank\" target=_blank style=\"top:60px\">blank</a>"
      "<form action=\"https://example.org/f\"><input type=submit style=\"top:120px\" value=go></form>");
  TestPage page(html, false, 1, 94);
  ASSERT_TRUE(page.load());
  ASSERT_TRUE(waitDrawn(page.view.get()));
  // QWebEngineView takes its input through a child widget, its focus proxy, so clicks are sent
  // there and not to the view.
  QWidget* target = page.view->focusProxy();
  ASSERT_TRUE(target);
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(waitFor([&] { return page.links.size() == 1; }, 5000));
  EXPECT_EQ(page.links[0], QUrl(QStringLiteral("https://example.org/x")));
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 80));
  ASSERT_TRUE(waitFor([&] { return page.links.size() == 2; }, 5000));
  EXPECT_EQ(page.links[1], QUrl(QStringLiteral("https://example.org/blank")));
  QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(20, 140));
  page.call(QStringLiteral("ping"));
  settle(200);
  EXPECT_EQ(page.links.size(), 2);  // the form sent nothing
  EXPECT_EQ(page.page->url(), page.page->policy().ownUrl);
  EXPECT_TRUE(page.userNavigations.isEmpty());
}
