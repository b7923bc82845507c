// The badge button: badge texts, the badge and cross drawing, the hover fade and the delayed
// tooltip.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <chrono>
#include <thread>

#include "core/PreferenceModel.h"
#include "platform/ui/KAttachedWindow.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/RecordingCanvas.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/DropButton.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::PointerWindow;
using testing::Timed;

std::shared_ptr<PreferenceModel> prefs(bool baloons, bool inboxCount) {
  auto p = std::make_shared<PreferenceModel>();
  p->setValue(PrefKey::useBaloons, baloons);
  p->setValue(PrefKey::useInboxCount, inboxCount);
  return p;
}

QString drawn(DropButton& b) {
  RecordingCanvas c;
  b.drawInto(c, b.bounds());
  return c.log();
}

TEST(DropButton, StartsAsABorderlessMomentaryImageButtonThatTakesNoFocus) {
  DropButton b(QRectF(0, 0, 40, 40), KImageRegistry::shared().imageNamed(QStringLiteral("provider")));
  EXPECT_FALSE(b.isBordered());
  EXPECT_EQ(b.buttonType(), KButtonType::momentaryChange);
  EXPECT_EQ(b.cell().imageScaling(), KImageScaling::proportionallyUpOrDown);
  EXPECT_EQ(b.targetObject(), &b);
  EXPECT_FALSE(b.acceptsFirstResponder());
  EXPECT_EQ(b.indicator(), QString(""));
  EXPECT_EQ(b.baloonColor(), QColor(255, 0, 0));
}

TEST(DropButton, TakesABadgeTextOnlyWhenItDiffersIgnoringCase) {
  DropButton b(QRectF(0, 0, 40, 40));
  struct Step {
    QString assign;
    QString expected;
  } steps[] = {
      {QStringLiteral("new"), QStringLiteral("new")},
      {QStringLiteral("NEW"), QStringLiteral("new")},  // the old letter case stays
      {QString(), QStringLiteral("new")},              // nil changes nothing
      {QStringLiteral("12"), QStringLiteral("12")},
      {QStringLiteral(""), QStringLiteral("")},        // the empty string removes the badge
  };
  for (const Step& s : steps) {
    b.AssignIndicator(s.assign);
    EXPECT_EQ(b.indicator(), s.expected) << qPrintable(s.assign);
  }
}

// The badge's outer shape and text frame for a text and the preferences, against the right edge.
TEST(DropButton, BadgeShapeFollowsTheTextAndThePreferences) {
  struct Case {
    const char* text;
    bool baloons, inbox, grosso;
    bool badge;
    const char* colour;  // expected fill
  } cases[] = {
      {"3", true, false, false, true, "hsb(7.2,0.9,1,0.8)"},
      {"12", true, true, false, true, "hsb(211,0.7,1,0.8)"},
      {"", true, false, false, false, ""},
      {"3", false, false, false, false, ""},
      {"3", true, false, true, false, ""},  // large mode draws no badge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DropButton b(QRectF(0, 0, 40, 40));
    b.setPrefs(prefs(c.baloons, c.inbox));
    b.AssignIndicator(QString::fromLatin1(c.text));
    b.AssignIsGrosso(c.grosso);
    const QString log = drawn(b);
    EXPECT_EQ(log.contains(QStringLiteral("rrect(")), c.badge) << qPrintable(log);
    if (c.badge) {
      // A text narrower than 16 is laid out 16 wide: the outer shape is 14 wide at x = 25.
      EXPECT_TRUE(log.contains(QStringLiteral("rrect(25,0,14,14,7,7)"))) << qPrintable(log);
      EXPECT_TRUE(log.contains(QString::fromLatin1(c.colour))) << qPrintable(log);
      EXPECT_TRUE(log.contains(QStringLiteral("rect=24,1,16,16"))) << qPrintable(log);
    }
  }
}

TEST(DropButton, AWideBadgeGrowsLeftwardsFromTheRightEdge) {
  DropButton b(QRectF(0, 0, 60, 40));
  b.setPrefs(prefs(true, false));
  b.AssignIndicator(QStringLiteral("12345"));
  const QString log = drawn(b);
  const double bw = KCanvas::measure(QStringLiteral("12345"), KFont::named(QStringLiteral("helvetica"), 10), 20).width();
  ASSERT_GT(bw, 16);
  const auto m = QRegularExpression(QStringLiteral("rrect\\(([-0-9.]+),0,([0-9.]+),14,7,7\\)")).match(log);
  ASSERT_TRUE(m.hasMatch()) << qPrintable(log);
  EXPECT_NEAR(m.captured(1).toDouble(), 60 - bw + 1, 0.001);
  EXPECT_NEAR(m.captured(2).toDouble(), bw - 2, 0.001);
}

TEST(DropButton, ErrorCrossBySize) {
  for (bool large : {false, true}) {
    DropButton b(QRectF(0, 0, 45, 45));
    b.AssignIsGrosso(large);
    b.AssignError(true);
    const QString log = drawn(b);
    EXPECT_EQ(log.count(QStringLiteral("color=hsb(0,0.886,1,1)")), 2) << qPrintable(log);
    EXPECT_TRUE(log.contains(large ? QStringLiteral("width=4") : QStringLiteral("width=2"))) << qPrintable(log);
  }
}

struct DropButtonHover : ::testing::Test, Timed {
  PointerWindow w;
};

TEST_F(DropButtonHover, FadesInUnderThePointerAndOutWhenItLeaves) {
  auto* b = new DropButton(QRectF(10, 10, 40, 40), KImage(), &w.window);
  b->show();
  b->setHoverAlpha(true);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.5);
  w.moveTo(b, QPoint(20, 20));
  EXPECT_TRUE(b->hover());
  time.advance(300ms);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 1.0);
  w.leave(b);
  EXPECT_FALSE(b->hover());
  time.advance(300ms);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.5);
  b->setHoverAlpha(false);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 1.0);
  b->setAlterAlpha(0.2, 0.9);
  EXPECT_DOUBLE_EQ(b->alphaValue(), 0.2);
  EXPECT_TRUE(b->fades());
}

TEST_F(DropButtonHover, TooltipShowsAfterRestOnlyWhileThePointerIsStillInside) {
  auto* b = new DropButton(QRectF(100, 100, 40, 40), KImage(), &w.window);
  b->show();
  b->AssignSuperToolTip(QStringLiteral("Inbox"));
  w.moveTo(b, QPoint(20, 20));
  time.advance(399ms);
  EXPECT_FALSE(b->tooltipShowing());
  time.advance(1ms);
  ASSERT_TRUE(b->tooltipShowing());
  ASSERT_NE(b->tooltipWindow(), nullptr);
  EXPECT_TRUE(b->tooltipWindow()->isVisible());
  EXPECT_EQ(b->tooltipTextField()->stringValue(), QStringLiteral("Inbox"));
  // Right of the button's centre, 32 away.
  EXPECT_EQ(b->tooltipWindow()->side(), KAttachedWindow::Side::right);
  EXPECT_EQ(b->tooltipWindow()->point(), QPointF(120, 120));
  EXPECT_DOUBLE_EQ(b->tooltipWindow()->frameInParent().x(), 152);
  EXPECT_DOUBLE_EQ(b->tooltipWindow()->cornerRadius(), 30);

  w.leave(b);
  EXPECT_FALSE(b->tooltipShowing());
  EXPECT_FALSE(b->tooltipWindow()->isVisible());  // kept for the next showing

  // Leaving before the delay shows nothing.
  w.moveTo(b, QPoint(20, 20));
  time.advance(200ms);
  w.leave(b);
  time.advance(300ms);
  EXPECT_FALSE(b->tooltipShowing());

  b->EnableSuperToolTip(false);
  EXPECT_EQ(b->tooltipWindow(), nullptr);
}

struct Account : TooltipAccount {
  QString accountUserNamePlusCounts() const override { return QStringLiteral("ann@example.org (3/10)"); }
};

TEST_F(DropButtonHover, AnAccountButtonShowsTheAccountsNameAndCounts) {
  auto* b = new DropButton(QRectF(100, 100, 40, 40), KImage(), &w.window);
  b->show();
  b->cell().setRepresentedObject(std::shared_ptr<TooltipAccount>(std::make_shared<Account>()));
  w.moveTo(b, QPoint(20, 20));
  time.advance(500ms);
  EXPECT_FALSE(b->tooltipShowing());  // no text assigned: no tooltip at all
  w.leave(b);
  b->AssignSuperToolTip(QStringLiteral("x"));
  w.moveTo(b, QPoint(20, 20));
  time.advance(500ms);
  ASSERT_TRUE(b->tooltipShowing());
  EXPECT_EQ(b->tooltipTextField()->stringValue(), QStringLiteral("ann@example.org (3/10)"));
}

struct CountingDrop : DropButton {
  using DropButton::DropButton;
  int draws = 0;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override {
    ++draws;
    DropButton::drawRect(canvas, dirty);
  }
};

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(DropButtonRedraw, BadgeVisibilityRedrawsOnlyButtonsWithABadge) {
  QWidget window;
  window.resize(200, 100);
  auto* withBadge = new CountingDrop(QRectF(0, 0, 40, 40), &window);
  auto* without = new CountingDrop(QRectF(50, 0, 40, 40), &window);
  withBadge->AssignIndicator(QStringLiteral("4"));
  window.show();
  settle();
  withBadge->draws = without->draws = 0;
  KNotificationCenter::defaultCenter().post(kBaloonsVisibilityNotification);
  settle();
  EXPECT_GT(withBadge->draws, 0);
  EXPECT_EQ(without->draws, 0);
}

TEST(DropButtonRedraw, AssignsFromAnotherThreadStoreAtOnceAndRedrawOnTheMainThread) {
  QWidget window;
  window.resize(100, 100);
  auto* b = new CountingDrop(QRectF(0, 0, 40, 40), &window);
  window.show();
  settle();
  b->draws = 0;
  std::thread worker([b] {
    b->AssignIndicator(QStringLiteral("7"));
    b->AssignError(true);
  });
  worker.join();
  EXPECT_EQ(b->indicator(), QStringLiteral("7"));
  EXPECT_TRUE(b->inError());
  EXPECT_EQ(b->draws, 0);  // nothing drawn off the main thread
  settle();
  EXPECT_GT(b->draws, 0);
  // The same value again asks for no redraw.
  b->draws = 0;
  b->AssignError(true);
  settle();
  EXPECT_EQ(b->draws, 0);
}

}  // namespace
}  // namespace skylark
