// The DOM helpers as asynchronous calls into our page script.
#include "platform/web/WebTestSupport.h"

#include <QJsonObject>
#include <QThread>
#include <QWebEngineSettings>
#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::testing;

namespace {

// Calls the WebDom helpers on loaded pages and checks both their answers and the HTML they leave
// behind. The helpers answer through a callback, so await() starts a call, waits for its answer
// and returns it; each change has thus landed before the next step reads the page. When no answer
// comes in time, the result is an invalid variant. The blocking form is the exception: it is
// called directly, and from a second thread, while the main thread goes on waiting for that thread
// to end.
QVariant await(const std::function<void(WebDom::Callback)>& start) {
  QVariant answer;
  bool done = false;
  start([&](const QVariant& v) {
    answer = v;
    done = true;
  });
  waitFor([&] { return done; });
  return answer;
}

}  // namespace

TEST(WebDom, ReadsChangesAndInserts) {
  TestPage page(QStringLiteral("<div id=a class=x>inner <b>bold</b></div><p id=p>t<b>u</b></p>"), false, 1, 60);
  ASSERT_TRUE(page.load());
  WebDom dom(page.page);
  // The source has bare attribute values, and the quotes here show that the answer is written out
  // from the parsed document.
  EXPECT_TRUE(await([&](auto cb) { dom.html(cb); }).toString().contains(QStringLiteral("<div id=\"a\" class=\"x\">")));
  EXPECT_EQ(await([&](auto cb) { dom.innerHtmlById(QStringLiteral("a"), cb); }).toString(), QStringLiteral("inner <b>bold</b>"));
  // A missing id may give an invalid variant or a null one; both pass.
  EXPECT_FALSE(await([&](auto cb) { dom.innerHtmlById(QStringLiteral("missing"), cb); }).isValid() &&
               !await([&](auto cb) { dom.innerHtmlById(QStringLiteral("missing"), cb); }).isNull());
  const QVariant notFound = await([&](auto cb) { dom.changeHtmlById(QStringLiteral("missing"), QStringLiteral("x"), QString(), cb); });
  // A change that finds no element answers with a map holding an error text, so the caller can
  // tell it from success.
  EXPECT_EQ(notFound.toMap().value(QStringLiteral("error")).toString(), QStringLiteral("ChangeHtmlById not found"));
  await([&](auto cb) { dom.changeHtmlById(QStringLiteral("a"), QStringLiteral("<i>new</i>"), QStringLiteral("y"), cb); });
  EXPECT_EQ(await([&](auto cb) { dom.innerHtmlById(QStringLiteral("a"), cb); }).toString(), QStringLiteral("<i>new</i>"));
  // Changed again by the same id.
  await([&](auto cb) { dom.changeHtmlById(QStringLiteral("a"), QStringLiteral("again"), QStringLiteral("z"), cb); });
  EXPECT_EQ(await([&](auto cb) { dom.innerHtmlById(QStringLiteral("a"), cb); }).toString(), QStringLiteral("again"));
  const QVariant inserted = await([&](auto cb) { dom.insertHtml(QStringLiteral("top"), QStringLiteral("c"), QStringLiteral("t"), cb); });
  EXPECT_EQ(inserted.toMap().value(QStringLiteral("name")).toString(), QStringLiteral("div"));
  // The new element comes first in the body, with its class from the second argument and its id
  // from the third.
  EXPECT_TRUE(await([&](auto cb) { dom.html(cb); }).toString().contains(QStringLiteral("<body><div class=\"c\" id=\"t\">top</div>")));
  // Descendants in document order: text, the bold element, its text.
  const QVariantList nodes = await([&](auto cb) { dom.descendants(QJsonObject{{QStringLiteral("id"), QStringLiteral("p")}}, cb); }).toList();
  // The paragraph t<b>u</b> has two children, and the text within the bold element makes the third
  // node.
  ASSERT_EQ(nodes.size(), 3);
  EXPECT_EQ(nodes[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("t"));
  EXPECT_EQ(nodes[1].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("b"));
  EXPECT_EQ(nodes[2].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("u"));
  const QVariantList up = await([&](auto cb) { dom.ancestors(QJsonObject{{QStringLiteral("id"), QStringLiteral("p")}}, cb); }).toList();
  // The list starts with the element itself and goes outwards: p, body, html. That is why there
  // are three entries and html is the last.
  ASSERT_EQ(up.size(), 3);
  EXPECT_EQ(up[2].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("html"));
  // Arguments are data: a quote or a script end tag in them changes nothing but the text.
  await([&](auto cb) { dom.changeHtmlById(QStringLiteral("t"), QStringLiteral("'); document.title='x'; ('"), QString(), cb); });
  // Had the quote ended a string in the script, the assignment after it would have run and set the
  // title.
  EXPECT_NE(page.page->title(), QStringLiteral("x"));
}

TEST(WebDom, InsertAtCursorWithoutSelectionOrBody) {
  TestPage empty(QStringLiteral("<body></body>"), false, 1, 61);
  ASSERT_TRUE(empty.load());
  // With an empty body and no selection there is nothing to insert beside, and the answer is null.
  EXPECT_TRUE(await([&](auto cb) { WebDom(empty.page).insertHtmlAtCursor(QStringLiteral("x"), QString(), QString(), cb); }).isNull());
  TestPage full(QStringLiteral("<p>first</p>"), false, 1, 62);
  ASSERT_TRUE(full.load());
  await([&](auto cb) { WebDom(full.page).insertHtmlAtCursor(QStringLiteral("x"), QString(), QString(), cb); });
  const QString html = await([&](auto cb) { WebDom(full.page).html(cb); }).toString();
  // Without a selection the text goes before the first element. Empty class and id arguments leave
  // a div with no attributes.
  EXPECT_TRUE(html.contains(QStringLiteral("<div>x</div><p>first</p>"))) << html.toStdString();
}

TEST(WebDom, RefusesToInsertIntoAPageThatRunsItsScripts) {
  TestPage page(QStringLiteral("<p id=p>x</p>"), false, 1, 63);
  ASSERT_TRUE(page.load());
  // Switched on after the load, so the refusal has to come from the setting at the time of the
  // call.
  page.page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  // With scripts on, the onerror handler in this markup could run as soon as the image fails.
  const QVariant answer = await([&](auto cb) { WebDom(page.page).insertHtml(QStringLiteral("<img src=x onerror=alert(1)>"), {}, {}, cb); });
  EXPECT_FALSE(answer.toMap().value(QStringLiteral("error")).toString().isEmpty());
}

TEST(WebDom, BlockingOnlyOffTheMainThread) {
  TestPage page(QStringLiteral("<p>x</p>"), false, 1, 64);
  ASSERT_TRUE(page.load());
  // On the main thread it returns an invalid variant at once, since waiting there would hold up
  // the very thread that has to deliver the answer.
  EXPECT_FALSE(WebDom::blocking(page.page, QStringLiteral("ping"), {}).isValid());
  QVariant fromThread;
  QThread* thread = QThread::create([&] { fromThread = WebDom::blocking(page.page, QStringLiteral("ping"), {}); });
  thread->start();
  // Waits by polling, not with QThread::wait, which would block the main thread while the worker
  // needs it for the answer. fromThread is read only once the thread has ended.
  ASSERT_TRUE(waitFor([&] { return thread->isFinished(); }));
  // QThread::create leaves ownership with the caller, and a thread may be deleted only after it
  // has finished.
  delete thread;
  // The ping answers with the page's generation, and a number from JavaScript is compared as a
  // double.
  EXPECT_EQ(fromThread.toDouble(), double(page.page->policy().generation));
}
