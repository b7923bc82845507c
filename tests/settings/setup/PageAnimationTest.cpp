// The add-account window's animated page changes on the manual clock: each change runs 0.4 s,
// its fades reach 0 and 1, the page's status and the completion come only at the end, a change
// towards the page shown does nothing, and a second press during one starts no other.
#include "support/InstallKeyForTesting.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/KView.h"
#include "platform/ui/ManualTime.h"
#include "platform/ui/Panel.h"
#include "settings/setup/AddAccountSetup.h"
#include "support/UiHarness.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

struct Animated {
  testing::ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
  accountstest::AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  AddAccountSetup setup;

  Animated() {
    AddAccountSetup::Hooks h;
    h.registry = [r = registry] { return r; };
    setup = AddAccountSetup::make(std::move(h));
    setup.controller->ShowAddAccountFirstlaunch(false);
  }
  void advance(std::chrono::milliseconds step) {
    time.advance(step);
    KAnimator::shared().tick();
    QCoreApplication::processEvents();
  }
  AddAccountView* sheet() const { return setup.panels->sheet(); }
  double alpha(QWidget* w) const { return dynamic_cast<KView*>(w)->alphaValue(); }
  int height() const { return setup.panels->loginWindow()->geometry().height(); }
};

TEST(PageAnimation, EachChangeFadesOverItsTimeAndEndsOnItsPage) {
  Animated a;
  AddAccountController& c = *a.setup.controller;
  QWidget* service = a.sheet()->arrFade[2];
  QWidget* label = a.sheet()->arrFade[1];  // a label fades itself; a control with widgets of its own as its picture
  QWidget* smtp = a.sheet()->smtpField;
  EXPECT_EQ(a.alpha(service), 0.0);
  int ran = 0;
  c.Enlarge([&] { ++ran; });
  c.Enlarge([&] { ran += 10; });  // pressed again while it runs: nothing
  EXPECT_FALSE(label->isHidden());
  a.advance(200ms);
  EXPECT_GT(a.alpha(label), 0.0);
  EXPECT_LT(a.alpha(label), 1.0);
  EXPECT_GT(a.height(), 380);
  EXPECT_LT(a.height(), 680);
  EXPECT_EQ(c.windowStatus(), 1);
  EXPECT_EQ(ran, 0);
  a.advance(250ms);
  EXPECT_EQ(a.alpha(service), 1.0);
  EXPECT_FALSE(service->isHidden());
  EXPECT_EQ(a.alpha(smtp), 1.0);
  EXPECT_FALSE(smtp->isHidden());
  EXPECT_EQ(c.windowStatus(), 2);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(a.height(), 680);
  // Towards the page shown: nothing, and the block does not run.
  c.Enlarge([&] { ran += 100; });
  a.advance(500ms);
  EXPECT_EQ(ran, 1);

  // The Exchange page: its four controls shown, the server rows faded out.
  c.ShrinkExchange([&] { ++ran; });
  a.advance(450ms);
  EXPECT_EQ(c.windowStatus(), 3);
  EXPECT_EQ(a.height(), 550);
  for (QWidget* w : a.sheet()->arrFadeExchange) {
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(a.alpha(w), 1.0);
  }
  EXPECT_TRUE(smtp->isHidden());
  EXPECT_EQ(a.alpha(smtp), 0.0);
  EXPECT_FALSE(service->isHidden());

  // Back to the basic page: the fading controls at 0, hidden once it has ended.
  c.CollapseWithBlock([&] { ++ran; });
  a.advance(200ms);
  EXPECT_EQ(c.windowStatus(), 3);
  a.advance(250ms);
  EXPECT_EQ(c.windowStatus(), 1);
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(a.height(), 380);
  for (QWidget* w : a.sheet()->arrFade) {
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(a.alpha(w), 0.0);
  }
  EXPECT_TRUE(a.time.faults().isEmpty()) << a.time.faults().join(u'\n').toStdString();
}

// A frame moves the page's picture, not its controls: a button on the bottom row keeps its place
// while the window grows, and stands on the new bottom row once the change has ended; the
// window's picture mid-way shows the bottom row moved with the window's edge.
TEST(PageAnimation, AFrameMovesThePicturesAndTheControlsTakeTheirPlacesAtTheEnd) {
  Animated a;
  AddAccountController& c = *a.setup.controller;
  QWidget* add = a.sheet()->addBtn;
  const QRect before = add->geometry();
  const int startHeight = a.height();
  c.Enlarge({});
  a.advance(200ms);
  const int midHeight = a.height();
  ASSERT_GT(midHeight, startHeight);
  EXPECT_EQ(add->geometry(), before) << "no layout during a frame";
  const QImage mid = a.setup.panels->loginWindow()->grab().toImage();
  const QImage buttonThen = add->grab().toImage();
  a.advance(250ms);
  EXPECT_EQ(add->geometry(), before.translated(0, a.height() - startHeight)) << "placed for the page's height at the end";
  // The button's picture is drawn on the moved bottom row: its pixels there match the button's own.
  const QPoint at = before.topLeft() + QPoint(0, midHeight - startHeight);
  const double dpr = mid.devicePixelRatio();
  int same = 0, all = 0;
  for (int y = 0; y < buttonThen.height(); y += 2)
    for (int x = 0; x < buttonThen.width(); x += 2) {
      ++all;
      const QColor want = buttonThen.pixelColor(x, y);
      const QColor got = mid.pixelColor(int(at.x() * dpr) + x, int(at.y() * dpr) + y);
      if (want.alpha() == 0 || std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) + std::abs(want.blue() - got.blue()) < 24) ++same;
    }
  EXPECT_GT(same, all * 9 / 10);
  EXPECT_TRUE(a.time.faults().isEmpty()) << a.time.faults().join(u'\n').toStdString();
}

}  // namespace
}  // namespace skylark
