// The message web view on real pages: the zoom rule and plug-ins, the load-start remote decision
// per message (never shared), Spam, measuring, the load notice, links, menus, drops and focus.
#include "ui/reader/ReaderTestSupport.h"
#include "model/DisplayHtml.h"
#include "support/CountingHttpServer.h"

#include "platform/ui/KNotificationCenter.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/PolicyInterceptor.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QPointer>

using namespace skylark;
using namespace skylark::testing;

namespace {

// Render plug-ins that answer when the test says so: each request is kept with its callback.
class Plugins : public RenderPluginPort {
 public:
  // One request as the view made it; the display HTML and the prefix are kept apart so a test can
  // check that they arrive separately.
  struct Asked {
    QString display, prefix;
    ShownMessage message;
    std::function<void(std::optional<QString>)> done;
  };
  // Can be switched off in the middle of a test to act as if no renderer were enabled.
  bool renders = true;
  std::vector<Asked> asked;
  bool rendersMessages() const override { return renders; }
  void render(const QString& display, const QString& prefix, const ShownMessage& message,
              std::function<void(std::optional<QString>)> done) override {
    // The callback stays in the list after use, so a test can call it late, or a second time, once
    // the view has moved on.
    asked.push_back({display, prefix, message, std::move(done)});
  }
};

// Turns the page's asynchronous answer into a plain return value by running events until it comes.
// Without an answer in time the string is empty, so a check for some text fails rather than
// passes.
QString pageHtml(MessageWebView& view) {
  QVariant answer;
  bool done = false;
  WebDom(view.page()).html([&](const QVariant& v) {
    answer = v;
    done = true;
  });
  waitFor([&] { return done; });
  return answer.toString();
}

// Gives 0 when the page lists no image, because the missing list entry turns into an empty map. A
// caller can therefore poll it until the expected width appears.
int firstImageWidth(MessageWebView& view) {
  QVariant answer;
  bool done = false;
  WebDom(view.page()).call(QStringLiteral("images"), {}, [&](const QVariant& v) {
    answer = v;
    done = true;
  });
  waitFor([&] { return done; });
  return answer.toList().value(0).toMap().value(QStringLiteral("width")).toInt();
}

}  // namespace

TEST(MessageWebView, ZoomRuleIsTruncatedAndComesFirst) {
  EXPECT_EQ(MessageWebView::zoomRule(1.0f), QStringLiteral("<style> body{zoom: 100%;}</style>"));
  // 2.3f lies slightly below 2.3, so a hundred times it is about 229.999995 and truncates to 229.
  // The product has to be taken in double precision: as a float it would already round to 230.
  EXPECT_EQ(MessageWebView::zoomRule(2.3f), QStringLiteral("<style> body{zoom: 229%;}</style>"));
  ReaderFixture f;
  f.settings.zoom = 2.3f;
  f.content.html[1] = QStringLiteral("<p>hello</p>");
  auto view = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  EXPECT_TRUE(pageHtml(*view).contains(QStringLiteral("body{zoom: 229%;}")));
}

TEST(MessageWebView, TheMessageShowsAtOnceAndARenderPluginsPageReplacesItWhileItIsTheSameDocument) {
  ReaderFixture f;
  Plugins plugins;
  f.content.html[1] = QStringLiteral("<p>display one</p>");
  f.content.html[2] = QStringLiteral("<p>display two</p>");
  // The ports are filled in by hand here because this test needs its own plug-ins. Settings come
  // through a function, so the view can see later changes to f.settings.
  MessageWebView::Ports ports{&f.content, &plugins, &f.permissions, &f.host, [&] { return f.settings; }};
  ports.web = testWebProfile();
  // Declared after the fixture and the plug-ins, so it is destroyed before the objects its ports
  // point to.
  MessageWebView view(QRectF(0, 0, 400, 300), ports);

  // Shown before any plug-in answers; the plug-ins get the display HTML and the zoom rule apart.
  ASSERT_TRUE(ReaderFixture::show(view, ReaderFixture::message(1)));
  EXPECT_TRUE(pageHtml(view).contains(QStringLiteral("display one")));
  ASSERT_EQ(plugins.asked.size(), 1u);
  EXPECT_EQ(plugins.asked[0].display, QStringLiteral("<p>display one</p>"));
  EXPECT_EQ(plugins.asked[0].prefix, MessageWebView::zoomRule(1.0f));
  EXPECT_EQ(plugins.asked[0].message.row, 1);
  MessageDisplayContent c;
  c.html = QStringLiteral("<p>display one</p>");
  EXPECT_EQ(view.renderedHtml(c), MessageWebView::zoomRule(1.0f) + c.html);

  // No answer in time: the display HTML stays.
  plugins.asked[0].done(std::nullopt);
  EXPECT_FALSE(view.pluginRendered());
  EXPECT_TRUE(pageHtml(view).contains(QStringLiteral("display one")));

  // An answer for the same document replaces the page.
  ASSERT_TRUE(ReaderFixture::show(view, ReaderFixture::message(1)));
  ASSERT_EQ(plugins.asked.size(), 2u);
  bool loaded = false;
  // Connected before the answer is given, so the end of the plug-in page's load cannot be missed.
  auto loadSeen = QObject::connect(&view, &MessageWebView::loadFinished, [&] { loaded = true; });
  plugins.asked[1].done(QStringLiteral("<p>rendered by a plug-in</p>"));
  ASSERT_TRUE(waitFor([&] { return loaded; }));
  QObject::disconnect(loadSeen);
  EXPECT_TRUE(view.pluginRendered());
  EXPECT_TRUE(pageHtml(view).contains(QStringLiteral("rendered by a plug-in")));

  // An answer that comes after another message took the view is dropped.
  ASSERT_TRUE(ReaderFixture::show(view, ReaderFixture::message(2)));
  ASSERT_EQ(plugins.asked.size(), 3u);
  // This is message 1's callback again, already used once. Its document is no longer the one
  // shown, so the text must not reach message 2's page.
  plugins.asked[1].done(QStringLiteral("<p>late for one</p>"));
  // It was true after the plug-in's page, so this also shows that loading another message resets
  // it.
  EXPECT_FALSE(view.pluginRendered());
  EXPECT_TRUE(pageHtml(view).contains(QStringLiteral("display two")));

  // With no renderer enabled nothing is asked.
  plugins.renders = false;
  ASSERT_TRUE(ReaderFixture::show(view, ReaderFixture::message(1)));
  EXPECT_EQ(plugins.asked.size(), 3u);
}

TEST(MessageWebView, AMessageNotShownInFullKeepsTheOldContent) {
  ReaderFixture f;
  f.content.html[1] = QStringLiteral("<p>one</p>");
  f.content.html[2] = QStringLiteral("<p>two</p>");
  auto view = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  PolicyPage* before = view->page();
  ShownMessage second = ReaderFixture::message(2);
  second.showingFull = false;
  // No load is expected, so the test calls the view directly and goes on without waiting for one.
  view->LoadContentDirectly(second, 3);
  EXPECT_EQ(view->page(), before);
  // The row is taken over even though the content is not, so what the view later reports by row
  // refers to the new place.
  EXPECT_EQ(view->row(), 3);
  // The one request is message 1's; the second message's content was not even asked for.
  EXPECT_EQ(f.content.asked, 1);
  EXPECT_TRUE(pageHtml(*view).contains(QStringLiteral("one")));
}

TEST(MessageWebView, EachMessageKeepsItsOwnRemoteDecision) {
  // A conversation of an allowed and a refused sender, loading side by side.
  CountingHttpServer server;
  ReaderFixture f;
  // With automatic images off, the permission stored for the sender decides, and only the friend
  // has one.
  f.settings.autoLoadImage = false;
  f.permissions.ChangeLoadImagesForMail(QStringLiteral("friend@example.com"), true);
  f.content.html[1] = QStringLiteral("<img src=\"%1/friend.png\"><p>a</p>").arg(server.url(QString()));
  f.content.html[2] = QStringLiteral("<img src=\"%1/stranger.png\"><p>b</p>").arg(server.url(QString()));
  auto allowed = f.makeView();
  auto refused = f.makeView();
  // Both loads are started before either is waited for, so a decision kept in one shared place
  // would be overwritten by the second load and show up as a wrong request.
  allowed->LoadContentDirectly(ReaderFixture::message(1, QStringLiteral("friend@example.com")), 0);
  refused->LoadContentDirectly(ReaderFixture::message(2, QStringLiteral("stranger@example.com")), 1);
  ASSERT_TRUE(waitFor([&] { return allowed->loadedHtml() && refused->loadedHtml(); }));
  ASSERT_TRUE(waitFor([&] { return server.paths().contains(QStringLiteral("/friend.png")); }));
  // That a request does not come can only be seen by waiting, so the stranger's image gets some
  // time to turn up after the friend's has arrived.
  settle(200);
  EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/friend.png")});
  EXPECT_TRUE(allowed->remoteAllowed());
  EXPECT_FALSE(refused->remoteAllowed());
  // This tells of images held back, not of images in the mail: the friend's page has a remote
  // image too, but it was allowed to load.
  EXPECT_FALSE(allowed->hasRemoteImages());
  EXPECT_TRUE(refused->hasRemoteImages());
  // Both views gave the notice, the one that was allowed its images as well as the one that was
  // not.
  EXPECT_EQ(f.host.bodyLoaded, 2);
}

TEST(MessageWebView, SpamNeverLoadsRemoteContent) {
  CountingHttpServer server;
  ReaderFixture f;
  // Automatic images are on, so nothing but the Spam rule can keep the image from loading.
  f.settings.autoLoadImage = true;
  f.content.html[1] = QStringLiteral("<img src=\"%1/spam.png\"><p>win</p>").arg(server.url(QString()));
  auto view = f.makeView();
  ShownMessage spam = ReaderFixture::message(1);
  spam.inSpamFolder = true;  // shown from All Inboxes, say: the Spam folder is not selected
  ASSERT_TRUE(ReaderFixture::show(*view, spam));
  // The second message is not marked as spam itself; here the selected folder alone has to be
  // enough to hold the image back.
  f.host.spamSelected = true;
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  settle(200);
  EXPECT_EQ(server.count(), 0);
  // With the preference on there is no remote check and no load notice.
  EXPECT_EQ(f.host.bodyLoaded, 0);
}

TEST(MessageWebView, MeasuresContentAndShrinksAfterATallMessage) {
  ReaderFixture f;
  f.content.html[1] = QStringLiteral("<div style=\"height:3000px\">tall</div>");
  f.content.html[2] = QStringLiteral("<p>short</p>");
  f.content.html[3] = QStringLiteral("<div style=\"height:100000px\">very tall</div><p>end</p>");
  auto view = f.makeView(800, 600);
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  ASSERT_FALSE(f.host.loaded.isEmpty());
  // The host is told the full height of the content, while the view's own frame stays at the 600
  // of the viewport.
  EXPECT_GE(f.host.loaded.last().rect.height(), 3000);
  EXPECT_EQ(view->frame().height(), 600);  // the view is never taller than the viewport
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(2)));
  // A page's scroll height is at least the height of its view, so a measure taken that way would
  // stay at 600 or more here. Falling below 100 shows that the text itself is measured.
  EXPECT_LT(f.host.loaded.last().rect.height(), 100);
  EXPECT_EQ(f.host.loaded.last().message.row, 2);
  EXPECT_LT(view->frame().height(), 100);
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(3)));
  EXPECT_GE(view->contentHeight(), 100000);
  EXPECT_EQ(view->frame().height(), 600);
  // The view takes the height of the visible part only, 300 here, however far down the 100000 high
  // content that part begins.
  view->setVisibleSlice(50000, 300);
  EXPECT_EQ(view->frame().height(), 300);
}

// Only a plain body is laid out as written: an HTML body's source line breaks and indentation
// between its paragraphs add no lines, while a plain body keeps every line break it has.
TEST(MessageWebView, SourceLineBreaksOfAnHtmlBodyAddNoLinesAndAPlainBodyKeepsItsOwn) {
  ReaderFixture f;
  QString compact, spread, lines;
  for (int i = 0; i < 20; ++i) {
    // Both HTML bodies hold the same twenty paragraphs; only the white space in the source between
    // them differs.
    compact += QStringLiteral("<p>Paragraph %1</p>").arg(i);
    spread += QStringLiteral("\n\n    <p>Paragraph %1</p>\n\n").arg(i);
    lines += QStringLiteral("line %1\n\n").arg(i);
  }
  f.content.html[1] = NSStringMail::ContentBase(compact, QString(), false);
  f.content.html[2] = NSStringMail::ContentBase(spread, QString(), false);
  // Passing no HTML is what makes this a plain body; the two calls above pass HTML and leave the
  // text empty.
  f.content.html[3] = NSStringMail::ContentBase(std::nullopt, lines, false);
  f.content.html[4] = NSStringMail::ContentBase(std::nullopt, QStringLiteral("one line"), false);
  auto view = f.makeView(800, 600);
  const auto heightOf = [&](qint64 row) {
    EXPECT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(row))) << row;
    return view->contentHeight();
  };
  const double compactHeight = heightOf(1);
  // Two pixels of tolerance, far less than a single added line would take.
  EXPECT_NEAR(heightOf(2), compactHeight, 2.0);
  // Forty lines (twenty of text, twenty empty) against one.
  const double oneLine = heightOf(4);
  // The height of one line includes the page's margins. If the empty lines were lost, twenty lines
  // plus one set of margins could not exceed twenty times that height, so passing needs the empty
  // lines as well.
  EXPECT_GT(heightOf(3), oneLine * 20);
}

TEST(MessageWebView, ALongMessageOnScreenDrawsItsTopBeforeTheRestAndLoadsWhole) {
  // The handler belongs to the shared test profile and its counters run on from earlier loads, so
  // the checks below compare with values noted just before.
  MessageSchemeHandler* handler = testWebProfile()->schemeHandler();
  const HoldLimit onlyThePage(600000);  // only the page's first frame can release the rest here
  ReaderFixture f;
  QString html = QStringLiteral("<h1>Top</h1>");
  // Many paragraphs, because a body has to be long before its rest is held back at all.
  for (int i = 0; i < 600; ++i) html += QStringLiteral("<p>Item %1, a fine thing, freshly picked, and more words.</p>\n").arg(i);
  f.content.html[1] = html + QStringLiteral("<p id=\"last\">end</p>");
  f.content.html[2] = f.content.html[1];
  auto view = f.makeView(800, 600);
  const int held = handler->heldBodies(), released = handler->releasedByPage();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  EXPECT_EQ(handler->heldBodies(), held + 1);
  // The rest was let go by the page itself and not by the time limit, which is set far beyond the
  // length of this test.
  EXPECT_EQ(handler->releasedByPage(), released + 1);
  EXPECT_TRUE(pageHtml(*view).contains(QStringLiteral("<p id=\"last\">end</p>")));
  EXPECT_GT(view->contentHeight(), 10000);
  // A view not on screen draws nothing: its page gets the whole body at once.
  view->hide();
  // The same HTML under another row, so being hidden is the only difference that can explain why
  // the count of held bodies does not move.
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(2)));
  EXPECT_EQ(handler->heldBodies(), held + 1);
  EXPECT_TRUE(pageHtml(*view).contains(QStringLiteral("<p id=\"last\">end</p>")));
}

TEST(MessageWebView, APageTakingAnotherLoadHearsOnlyItsNewDocument) {
  ReaderFixture f;
  // Each document has a height of its own, so a measured value tells which document it came from.
  f.content.html[1] = QStringLiteral("<div style=\"height:1111px\">one</div>");
  f.content.html[2] = QStringLiteral("<div style=\"height:2222px\">two</div>");
  f.content.html[3] = QStringLiteral("<div style=\"height:3333px\">three</div>");
  f.content.html[4] = QStringLiteral("<div style=\"height:444px\">four</div>");
  auto view = f.makeView(800, 600);
  // Gives -1 when the last report belongs to another message, so a lower bound fails instead of
  // being met by the wrong message's height.
  const auto reported = [&](qint64 row) {
    return !f.host.loaded.isEmpty() && f.host.loaded.last().message.row == row ? f.host.loaded.last().rect.height() : -1.0;
  };
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  // A guarded pointer turns null if the page is deleted, so the later comparisons cannot be fooled
  // by a new page at the same address.
  QPointer<PolicyPage> page = view->page();
  EXPECT_GE(reported(1), 1111);
  // After its load has ended: the same page, the new message's height.
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(2)));
  EXPECT_EQ(view->page(), page.data()) << "the page takes the next load";
  EXPECT_GE(reported(2), 2222);
  EXPECT_LT(reported(2), 3000);
  // Given a load while another is under way, again and again: only the last document's
  // height and end count, whatever the dropped ones still say.
  for (int round = 0; round < 6; ++round) {
    // Started and deliberately not waited for. Its 3333 is above every limit checked below, so a
    // late report from it would be noticed.
    view->LoadContentDirectly(ReaderFixture::message(3), 0);
    // From none to five turns of the event loop, so that the next load cuts into this one at a
    // different stage each round.
    for (int i = 0; i < round; ++i) QCoreApplication::processEvents();
    // Odd rounds load message 4, 444 high, and even rounds message 2, 2222 high, so the height has
    // to go down as well as up.
    ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(round % 2 ? 4 : 2))) << round;
    const double expected = round % 2 ? 444 : 2222;
    EXPECT_GE(view->contentHeight(), expected) << round;
    // The 300 leaves room for the body's margins and still keeps the four heights apart.
    EXPECT_LT(view->contentHeight(), expected + 300) << round;
    settle(150);  // what the dropped document might still report
    EXPECT_LT(view->contentHeight(), expected + 300) << round;
    EXPECT_EQ(f.host.loaded.last().message.row, round % 2 ? 4 : 2) << round;
  }
  // Emptied for another row, at once or after its empty page is in: the next message loads and
  // is heard.
  for (bool waitForEmpty : {false, true}) {
    view->clearPage();
    // False at once, before the empty page has come in, so nobody takes the old message for a
    // loaded one in between.
    EXPECT_FALSE(view->loadedHtml());
    // Waiting on one pass only covers both orders: a message that overtakes the empty page, and
    // one that follows it.
    if (waitForEmpty) ASSERT_TRUE(waitFor([&] { return view->isClear(); }));
    ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1))) << waitForEmpty;
    EXPECT_TRUE(view->loadedHtml());
    EXPECT_GE(reported(1), 1111) << waitForEmpty;
    EXPECT_LT(reported(1), 2000) << waitForEmpty;
  }
  // After all the interrupted and emptied loads it is still the page of the first message.
  EXPECT_EQ(view->page(), page.data());
}

TEST(MessageWebView, AResourceThatChangesNoSizeChangesNothing) {
  CountingHttpServer server;
  ReaderFixture f;
  // The width and height attributes reserve 20 by 20 before the image arrives, so its arrival has
  // no effect on the layout.
  f.content.html[1] = QStringLiteral("<img src=\"%1/img/20x20/00ff00.png\" width=20 height=20><p>x</p>").arg(server.url(QString()));
  auto view = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  ASSERT_TRUE(waitFor([&] { return server.count() == 1; }));
  // The server has seen the request, but the page still has to receive and draw the image; a
  // needless second report would come in this time.
  settle(250);
  EXPECT_EQ(f.host.loaded.size(), 1);
  EXPECT_EQ(view->relayouts(), 1);
}

TEST(MessageWebView, LoadNoticeOnlyWithAutomaticImagesOff) {
  QTemporaryDir attach;
  QFile png(attach.filePath(QStringLiteral("logo.png")));
  png.open(QIODevice::WriteOnly);
  // Four pixels wide, unlike the embedded image's two, so that the width read from the page tells
  // which one was loaded.
  png.write(CountingHttpServer::png(4, 4, QStringLiteral("336699")));
  png.close();
  ReaderFixture f;
  f.settings.autoLoadImage = false;
  f.content.html[1] = QStringLiteral("<img src=\"data:image/png;base64,%1\"><p>embedded only</p>")
                          .arg(QString::fromLatin1(CountingHttpServer::png(2, 2, QStringLiteral("ff0000")).toBase64()));
  MessageDisplayContent inline_;
  // The 2 is the message's row and the 0 the key in parts; both have to match for the file to be
  // found.
  inline_.html = QStringLiteral("<img src=\"%1\"><p>inline part</p>").arg(messagePartUrl(1, 2, 0).toString());
  inline_.attachDir = attach.path();
  inline_.parts[0] = {png.fileName(), "image/png"};
  f.content.full[2] = inline_;
  f.content.html[3] = QStringLiteral("<div style=\"background:url(http://t.example/bg.png)\">remote</div>");
  auto view = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  EXPECT_FALSE(view->hasRemoteImages());  // data: is not remote
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(2)));
  EXPECT_FALSE(view->hasRemoteImages());
  // The inline part itself is served to the page.
  ASSERT_TRUE(waitFor([&] { return firstImageWidth(*view) == 4; }));
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(3)));
  EXPECT_TRUE(view->hasRemoteImages());
  // One notice for each of the three loads, whether or not the message had remote content.
  EXPECT_EQ(f.host.bodyLoaded, 3);
  f.settings.autoLoadImage = true;
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(3)));
  // The same message again with automatic images on: the count stays at 3.
  EXPECT_EQ(f.host.bodyLoaded, 3);
}

TEST(MessageWebView, EveryHeldBackFormCountsAsRemoteContent) {
  CountingHttpServer server;
  struct Case {
    const char* name;
    const char* html;  // %1 is the server's address
    bool remote;
  } const cases[] = {
      {"image", "<img src=\"%1/i.png\">", true},
      {"css background", "<div style=\"background:url(%1/bg.png)\">x</div>", true},
      {"svg image", "<svg width=20 height=20><image href=\"%1/svg.png\" width=10 height=10/></svg>", true},
      {"svg xlink image", "<svg width=20 height=20 xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                          "<image xlink:href=\"%1/x.png\" width=10 height=10/></svg>", true},
      {"svg use", "<svg width=20 height=20><use href=\"%1/sprite.svg#a\"/></svg>", true},
      {"svg filter image", "<svg width=20 height=20><filter id=f><feImage href=\"%1/fe.png\"/></filter>"
                           "<rect width=9 height=9 filter=\"url(#f)\"/></svg>", true},
      // A link inside a drawing fetches nothing, nor does a drawing of its own.
      {"svg link", "<svg width=20 height=20><a href=\"%1/page\"><rect width=9 height=9/></a></svg>", false},
      {"svg local use", "<svg width=20 height=20><defs><rect id=r width=9 height=9/></defs><use href=\"#r\"/></svg><!-- %1 -->", false},
  };
  ReaderFixture f;
  f.settings.autoLoadImage = false;
  auto view = f.makeView();
  qint64 row = 0;
  for (const Case& c : cases) {
    // A new row for each case. Every snippet holds a %1 for arg() to fill, which is why the last
    // one carries it in an HTML comment.
    f.content.html[++row] = QString::fromUtf8(c.html).arg(server.url(QString())) + QStringLiteral("<p>text</p>");
    ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(row))) << c.name;
    EXPECT_EQ(view->hasRemoteImages(), c.remote) << c.name;
  }
  // One server serves all the cases, so this covers the remote ones too: they are recognised by
  // what was held back, without a single fetch.
  EXPECT_EQ(server.count(), 0) << server.paths().join(u' ').toStdString();
}

TEST(MessageWebView, LinksGoToTheApplicationAndInternalLinksNeedTheNonce) {
  ReaderFixture f;
  auto view = f.makeView();
  using A = MessageWebView::LinkAction;
  // The address alone does not decide. The quill link expands only when it is both inside the body
  // and marked as internal, and does nothing when either is missing.
  struct Case {
    const char* url;
    bool inside, internal;
    A action;
  } const cases[] = {
      {"https://example.org/", true, false, A::Open},
      {"http://example.org/", false, false, A::Open},
      {"mailto:a@example.org", true, false, A::Open},
      {"tel:+4930123", true, false, A::Open},
      {"smb://server/share", true, false, A::Open},  // the application asks about other schemes
      {"quill://quill_expand", true, true, A::Expand},
      {"quill://quill_expand", false, true, A::Nothing},  // outside the body: nothing, never handed out
      {"quill://quill_expand", true, false, A::Nothing},  // a mail's own copy
      {"http://calendar.skylark.invalid/2026-12-17%2010:00:00%20+0000", true, true, A::CalendarMenu},
      {"http://calendar.skylark.invalid/2026-12-17", true, false, A::Nothing},
      {"http://local.skylark.invalid/x", true, true, A::Nothing},
      {"cid:logo@x", true, false, A::Nothing},
      {"about:blank", true, false, A::Nothing},
      {"javascript:alert(1)", true, false, A::Nothing},
      {"file:///etc/passwd", true, false, A::Nothing},
      {"data:text/html,x", true, false, A::Nothing},
      {"skylark-part://a1/2/0", true, false, A::Nothing},
  };
  // Asking for the action must not carry it out: the list of opened links is later expected to
  // hold just the clicked one.
  for (const Case& c : cases)
    EXPECT_EQ(view->linkAction(QUrl(QString::fromLatin1(c.url)), c.inside, c.internal), c.action) << c.url;
  // A real click on a link of a loaded message: opened by the application, the view stays.
  f.content.html[1] = QStringLiteral("<a href=\"https://example.org/a\" style=\"display:block;height:50px\">go</a>"
                                     "<a href=\"quill://quill_expand\" style=\"display:block;height:50px\">forged toggle</a>");
  view->LoadContentDirectly(ReaderFixture::message(1), 4);
  ASSERT_TRUE(waitFor([&] { return view->loadedHtml(); }));
  // A click is matched against what the page has drawn, so a loaded but undrawn page could miss
  // it.
  ASSERT_TRUE(waitDrawn(view.get()));
  // Qt's web view takes mouse input through its focus proxy, so the event has to be sent there and
  // not to the view itself.
  QTest::mouseClick(view->webView()->focusProxy(), Qt::LeftButton, {}, QPoint(30, 20));
  ASSERT_TRUE(waitFor([&] { return !f.host.opened.isEmpty(); }));
  EXPECT_EQ(f.host.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
  QTest::mouseClick(view->webView()->focusProxy(), Qt::LeftButton, {}, QPoint(30, 70));
  // Nothing should happen after this click, so there is no event to wait for, only time in which a
  // wrong one could arrive.
  settle(200);
  EXPECT_TRUE(f.host.expanded.isEmpty());
  EXPECT_EQ(f.host.opened.size(), 1);
  // Neither click moved the page away from its own address; the link was handed on instead of
  // followed.
  EXPECT_EQ(view->page()->url(), view->page()->policy().ownUrl);
}

TEST(MessageWebView, ImageMenuItemsOnlyForThisMessagesParts) {
  ReaderFixture f;
  QTemporaryDir attach;
  MessageDisplayContent c;
  c.html = QStringLiteral("<p>x</p>");
  c.attachDir = attach.path();
  c.parts[0] = {attach.filePath(QStringLiteral("photo.jpg")), "image/jpeg"};
  c.partFileNames[0] = QStringLiteral("photo.jpg");
  // No entry in partFileNames for this part, so its proposed name has to come from the type:
  // image/png gives Image.png.
  c.parts[1] = {attach.filePath(QStringLiteral("unnamed")), "image/png"};
  f.content.full[2] = c;
  auto view = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(2)));
  using E = MessageWebView::MenuEntry;
  // The target is made of the link, the media address, whether it is an image, and the selected
  // text.
  MessageWebView::MenuTarget inlineImage{{}, messagePartUrl(1, 2, 0), true, {}};
  EXPECT_EQ(view->contextMenuEntries(inlineImage), (QList<E>{E::SaveImage, E::ShowInFinder, E::SelectAll}));
  EXPECT_EQ(view->partPath(messagePartUrl(1, 2, 0)), attach.filePath(QStringLiteral("photo.jpg")));
  EXPECT_EQ(view->proposedImageName(messagePartUrl(1, 2, 0)), QStringLiteral("photo.jpg"));
  EXPECT_EQ(view->proposedImageName(messagePartUrl(1, 2, 1)), QStringLiteral("Image.png"));
  const MessageWebView::MenuTarget others[] = {
      {{}, QUrl(QStringLiteral("https://t.example/remote.png")), true, {}},
      {{}, QUrl(QStringLiteral("file://") + attach.filePath(QStringLiteral("photo.jpg"))), true, {}},
      {{}, messagePartUrl(1, 3, 0), true, {}},  // another message's part
      {{}, messagePartUrl(1, 2, 9), true, {}},
  };
  // The file address fails although it points to the same photo as part 0, so saving depends on
  // the address being one of this message's parts and not on the file behind it.
  for (const auto& t : others) EXPECT_EQ(view->contextMenuEntries(t), QList<E>{E::SelectAll}) << t.mediaUrl.toString().toStdString();
  MessageWebView::MenuTarget selection{QUrl(QStringLiteral("https://example.org")), {}, false, QStringLiteral("text")};
  EXPECT_EQ(view->contextMenuEntries(selection), (QList<E>{E::Copy, E::CopyLink, E::SelectAll}));
  // Saving never replaces a file.
  QFile(attach.filePath(QStringLiteral("photo.jpg"))).open(QIODevice::WriteOnly);
  QFile(attach.filePath(QStringLiteral("taken.jpg"))).open(QIODevice::WriteOnly);
  // The result reads as a failure flag: true because taken.jpg already exists, and false below,
  // where new.jpg does not.
  EXPECT_TRUE(MessageWebView::copyImage(attach.filePath(QStringLiteral("photo.jpg")), attach.filePath(QStringLiteral("taken.jpg"))));
  EXPECT_FALSE(MessageWebView::copyImage(attach.filePath(QStringLiteral("photo.jpg")), attach.filePath(QStringLiteral("new.jpg"))));
}

TEST(MessageWebView, RefusesDropsAndSelectsItsRowOnFocus) {
  ReaderFixture f;
  f.content.html[1] = QStringLiteral("<p>x</p>");
  auto view = f.makeView();
  // The 7 is the row in the list, apart from the message's own row 1, so the check at the end
  // shows which of the two is reported.
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1), 7));
  EXPECT_FALSE(view->acceptDrops());
  // The inner web view has a drop flag of its own, so refusing drops on the outer view alone would
  // not be enough.
  EXPECT_FALSE(view->webView()->acceptDrops());
  view->activateWindow();
  // A widget only receives focus while its window is active, so this has to come before setting
  // it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  view->webView()->focusProxy()->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(waitFor([&] { return !f.host.selected.isEmpty(); }, 5000));
  EXPECT_EQ(f.host.selected.first(), 7);
}

TEST(MessageWebView, ARendererCrashReloadsOnceThenShowsThePlainText) {
  ReaderFixture f;
  f.content.html[1] = QStringLiteral("<p>body</p>");
  auto view = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  const quint64 first = view->generation();
  // The signal is sent by hand, so no process really dies; only the view's reaction to the report
  // is tested.
  emit view->page()->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 11);
  // The first load may still count as loaded at this moment, so the generation has to rise too
  // before the reload can be taken as done.
  ASSERT_TRUE(waitFor([&] { return view->generation() > first && view->loadedHtml(); }));
  EXPECT_TRUE(pageHtml(*view).contains(QStringLiteral("<p>body</p>")));
  // The second crash comes on the same message, so the single reload is used up and the plain text
  // must appear.
  emit view->page()->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 11);
  ASSERT_TRUE(waitFor([&] { return pageHtml(*view).contains(QStringLiteral("could not be shown")); }));
  // The mail's text holds a b tag, which has to reach the page escaped, as characters to read and
  // not as markup.
  EXPECT_TRUE(pageHtml(*view).contains(QStringLiteral("plain text of 1 &lt;b&gt;")));
}

TEST(MessageWebView, HoverReportsTheLinkThenNothing) {
  ReaderFixture f;
  f.content.html[1] = QStringLiteral("<a href=\"https://example.org/h\" style=\"display:block;height:40px\">link</a>"
                                     "<p style=\"height:200px\">plain text</p>");
  auto view = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  ASSERT_TRUE(waitDrawn(view.get()));
  QWidget* target = view->webView()->focusProxy();
  // At y 20 the pointer is on the link, 40 high; y 120, used below, lies in the tall paragraph
  // under it.
  QTest::mouseMove(target, QPoint(30, 20));
  // An empty address may be reported first, so the wait is for a last entry that holds a link, not
  // just for some entry.
  ASSERT_TRUE(waitFor([&] { return !f.host.hovered.isEmpty() && !f.host.hovered.last().isEmpty(); }, 5000));
  EXPECT_EQ(f.host.hovered.last(), QUrl(QStringLiteral("https://example.org/h")));
  QTest::mouseMove(target, QPoint(30, 120));
  // Leaving the link is reported as an empty address, not by silence, so the host knows when to
  // take it off the screen.
  ASSERT_TRUE(waitFor([&] { return f.host.hovered.last().isEmpty(); }, 5000));
}

TEST(MessageWebView, ANewZoomRendersTheMessageAgain) {
  ReaderFixture f;
  f.content.html[1] = QStringLiteral("<p>zoomed</p>");
  auto view = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  const quint64 before = view->generation();
  // The setting is changed before the notification, because the view reads the zoom when it
  // renders again.
  f.settings.zoom = 1.5f;
  KNotificationCenter::defaultCenter().post(QStringLiteral("ZOOMArrived"));
  // Waits for a higher generation as well, since the page loaded at the old zoom would pass the
  // second condition alone.
  ASSERT_TRUE(waitFor([&] { return view->generation() > before && view->loadedHtml(); }));
  EXPECT_TRUE(pageHtml(*view).contains(QStringLiteral("body{zoom: 150%;}")));
}
