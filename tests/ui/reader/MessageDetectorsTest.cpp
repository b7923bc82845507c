// The message view runs the detectors at the end of each load, by the setting, only over a
// message shown in full whose body is stored; our anchors carry the page's nonce, so a click on
// a detected date is ours and one on the mail's own calendar-host link is not.
#include "ui/reader/ReaderTestSupport.h"

#include <gtest/gtest.h>

using namespace skylark;
using namespace skylark::testing;

namespace {

QVariant isolated(MessageWebView& view, const QString& code) { return skylark::testing::isolatedWorld(view.page(), code); }

TEST(MessageDetectors, SettingAndMessageStateDecide) {
  struct Case { int setting; bool excerptLoaded; int anchors; };
  const Case cases[] = {{0, true, 3}, {2, true, 1}, {3, true, 0}, {0, false, 0}};
  for (const Case& c : cases) {
    ReaderFixture f;
    f.settings.dataDetector = c.setting;
    f.content.html[1] = QStringLiteral("<p>Call 650 253 0000 on 2024-03-15 or see www.example.com.</p>"
                                       "<p><a href=\"http://calendar.skylark.invalid/x\">forged</a></p>");
    auto view = f.makeView();
    int made = -1;
    QObject::connect(view.get(), &MessageWebView::detectorsFinished, [&](int n) { made = n; });
    ShownMessage m = ReaderFixture::message(1);
    m.excerptLoaded = c.excerptLoaded;
    ASSERT_TRUE(ReaderFixture::show(*view, m));
    if (c.anchors > 0) {
      ASSERT_TRUE(waitFor([&] { return made >= 0; })) << c.setting;
      EXPECT_EQ(made, c.anchors);
    } else {
      settle(300);
      EXPECT_LE(made, 0);
    }
    const int ours = isolated(*view, QStringLiteral("document.querySelectorAll('a[data-skylark-nonce]').length")).toInt();
    EXPECT_EQ(ours, c.anchors) << c.setting;
    // The mail's own link to our calendar host is never taken for ours.
    EXPECT_EQ(view->linkAction(QUrl(QStringLiteral("http://calendar.skylark.invalid/x")), true, false), MessageWebView::LinkAction::Nothing);
  }
}

TEST(MessageDetectors, AViewDestroyedWhileTheyRunHearsNothingOfThem) {
  ReaderFixture f;
  f.content.html[1] = QStringLiteral("<p>Call 650 253 0000 on 2024-03-15 or see www.example.com.</p>");
  f.content.html[2] = QStringLiteral("<p>later</p>");
  auto view = f.makeView();
  int heard = 0;
  QObject::connect(view.get(), &MessageWebView::detectorsFinished, [&](int) { ++heard; });
  ASSERT_TRUE(ReaderFixture::show(*view, ReaderFixture::message(1)));
  // The detectors' first question to the page is still out: the page goes with the view, and
  // whatever the detectors then say reaches no part of it.
  view.reset();
  EXPECT_EQ(heard, 0);
  // A later page's whole load: anything still queued from the first has been delivered.
  auto next = f.makeView();
  ASSERT_TRUE(ReaderFixture::show(*next, ReaderFixture::message(2)));
  EXPECT_EQ(heard, 0);
}

}  // namespace
