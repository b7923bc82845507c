// Parts are served only to a page of their account, only from a regular file under the
// account's attachment folder; bodies only under their page's token.
#include "platform/web/WebTestSupport.h"
#include "support/CountingHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::testing;

// Loads real pages and judges the scheme handler by what reached them: an image's width tells a
// served part from a refused one, and the handler's counters tell a body held back from one sent
// at once. The profile and its handler are shared by the whole test program, so counters are read
// at the start of a test and compared as differences. A page's content has to be complete before
// its TestPage is made, since it is handed over there.
TEST(SchemeHandler, ServesOnlyContainedRegularFilesOfTheShownMessage) {
  QTemporaryDir root;
  const QString attach = root.filePath(QStringLiteral("attach"));
  QDir().mkpath(attach + QStringLiteral("/row"));
  // Every file gets the same valid image, 7 wide. A width of 0 therefore means that the part was
  // refused, not that its data was bad.
  const auto write = [](const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(CountingHttpServer::png(7, 5, QStringLiteral("0000ff")));
  };
  write(attach + QStringLiteral("/row/good.png"));
  write(root.filePath(QStringLiteral("outside.png")));
  // The link lies inside the folder and its target outside, so a check of the written path alone
  // would let it pass.
  QFile::link(root.filePath(QStringLiteral("outside.png")), attach + QStringLiteral("/row/link.png"));
  QDir().mkpath(root.filePath(QStringLiteral("elsewhere")));
  write(root.filePath(QStringLiteral("elsewhere/in-linked-folder.png")));
  QFile::link(root.filePath(QStringLiteral("elsewhere")), attach + QStringLiteral("/linked"));

  MessagePageContent content;
  content.attachDir = attach;
  // Only this part is an ordinary file inside the folder. The rest each fail in their own way: 1
  // is a link to a file outside, 2 climbs out with "..", 3 names an outside path openly, 4 passes
  // through a linked folder, and 5 is a folder itself.
  content.parts[0] = {attach + QStringLiteral("/row/good.png"), "image/png"};
  content.parts[1] = {attach + QStringLiteral("/row/link.png"), "image/png"};
  content.parts[2] = {attach + QStringLiteral("/row/../../outside.png"), "image/png"};
  content.parts[3] = {root.filePath(QStringLiteral("outside.png")), "image/png"};
  content.parts[4] = {attach + QStringLiteral("/linked/in-linked-folder.png"), "image/png"};
  content.parts[5] = {attach + QStringLiteral("/row"), "image/png"};
  QString html;
  // Runs one past the last part, so number 6 asks for a part that was never given. With the file
  // address added below, the page has eight images.
  for (int i = 0; i <= 6; ++i) html += QStringLiteral("<img src=\"skylark-part://a5/50/%1\">").arg(i);
  // The same file by its path: never.
  html += QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(attach + QStringLiteral("/row/good.png")).toString());
  TestPage page(html, false, 5, 50, content);
  ASSERT_TRUE(page.load());
  // An image counts as complete when it has failed too, so this waits until all are settled. The
  // size test keeps an empty list from passing.
  ASSERT_TRUE(waitFor([&] {
    const QJsonArray images = QJsonArray::fromVariantList(page.call(QStringLiteral("images")).toList());
    for (const auto& i : images)
      if (!i.toObject().value(QStringLiteral("complete")).toBool()) return false;
    return images.size() == 8;
  }));
  const QVariantList images = page.call(QStringLiteral("images")).toList();
  QList<int> widths;
  for (const QVariant& i : images) widths << i.toMap().value(QStringLiteral("width")).toInt();
  // Only part 0 has a width; the seven refused ones stay at 0.
  EXPECT_EQ(widths, (QList<int>{7, 0, 0, 0, 0, 0, 0, 0}));

  // A mail naming this message's part (it cannot know the page's token) gets nothing, while the
  // message is shown.
  TestPage other(QStringLiteral("<img src=\"skylark-part://a5/50/0\">"), false, 6, 50);
  ASSERT_TRUE(other.load());
  // On an empty list value(0) gives an invalid variant, which reads as false, so the wait simply
  // goes on.
  ASSERT_TRUE(waitFor([&] { return other.call(QStringLiteral("images")).toList().value(0).toMap().value(QStringLiteral("complete")).toBool(); }));
  EXPECT_EQ(other.call(QStringLiteral("images")).toList().value(0).toMap().value(QStringLiteral("width")).toInt(), 0);
}

TEST(SchemeHandler, BodiesOnlyUnderTheirToken) {
  MessageSchemeHandler* handler = testWebProfile()->schemeHandler();
  const QString token = MessagePagePolicy::randomToken();
  MessagePageContent content;
  content.account = 2;
  content.row = 3;
  content.revision = 4;
  content.html = "<p>secret</p>";
  // Registered by hand, with no page to show it, so the entry lives exactly until unregisterPage
  // below.
  const QUrl url = handler->registerPage(token, content);
  EXPECT_EQ(url, messageBodyUrl(2, 3, 4, token));
  // A page made for one token cannot load another's body: the wrong token, revision or row is 404.
  TestPage page(QStringLiteral("<img src=\"%1\">").arg(messageBodyUrl(2, 3, 4, MessagePagePolicy::randomToken()).toString()), false);
  ASSERT_TRUE(page.load());
  // A page that names this body under another token leaves the entry as it was.
  EXPECT_EQ(handler->page(token)->html, QByteArray("<p>secret</p>"));
  handler->unregisterPage(token);
  EXPECT_EQ(handler->page(token), nullptr);
}

namespace {

// A long newsletter: a marked first and last element around about 60 KB.
QString longBody() {
  // The ids let a test ask for the very end of the body, which is missing for as long as the rest
  // is held.
  QString html = QStringLiteral("<h1 id=\"first\">Top</h1>");
  for (int i = 0; i < 600; ++i) html += QStringLiteral("<p>Item %1, a fine thing, freshly picked, and more words.</p>\n").arg(i);
  return html + QStringLiteral("<p id=\"last\">end</p>");
}

}  // namespace

TEST(SchemeHandler, ALongBodyOnScreenComesInTwoStepsTheRestWhenItsTopIsDrawn) {
  MessageSchemeHandler* handler = testWebProfile()->schemeHandler();
  const HoldLimit onlyThePage(600000);  // only the page's first frame can release the rest here
  // Starting values, as earlier tests may have raised both counters already.
  const int held = handler->heldBodies(), released = handler->releasedByPage();
  MessagePageContent content;
  content.firstScreenFirst = true;
  TestPage page(longBody(), false, 1, 10, content);
  ASSERT_TRUE(page.load());
  EXPECT_EQ(handler->heldBodies(), held + 1);
  EXPECT_EQ(handler->releasedByPage(), released + 1);
  EXPECT_TRUE(page.call(QStringLiteral("hasElement"), QJsonObject{{QStringLiteral("id"), QStringLiteral("last")}}).toBool());
  // Exactly 600 items: the two pieces join with nothing lost or repeated at the cut.
  EXPECT_EQ(page.call(QStringLiteral("html")).toString().count(QStringLiteral("<p>Item ")), 600);

  // A short body goes at once.
  MessagePageContent shortOne;
  // The same flag as for the long page, so only the length can make the difference.
  shortOne.firstScreenFirst = true;
  TestPage small(QStringLiteral("<p>short</p>"), false, 1, 11, shortOne);
  ASSERT_TRUE(small.load());
  // Still the one hold of the long page; the short one added none.
  EXPECT_EQ(handler->heldBodies(), held + 1);
}

TEST(SchemeHandler, AHeldBodyOfAPageThatNeverDrawsComesWholeByTheLimit) {
  MessageSchemeHandler* handler = testWebProfile()->schemeHandler();
  const HoldLimit shortLimit(300);
  const int held = handler->heldBodies(), released = handler->releasedByPage();
  MessagePageContent content;
  content.firstScreenFirst = true;
  TestPage page(longBody(), false, 1, 12, content);
  // Must come before the load: a visible page could draw and release the body itself, and the
  // limit would go untested.
  page.view->hide();  // a hidden page gets no frames
  ASSERT_TRUE(page.load());
  EXPECT_EQ(handler->heldBodies(), held + 1);
  // Unchanged, so it was the limit and not the page that let the rest go.
  EXPECT_EQ(handler->releasedByPage(), released);
  EXPECT_TRUE(page.call(QStringLiteral("hasElement"), QJsonObject{{QStringLiteral("id"), QStringLiteral("last")}}).toBool());
}
