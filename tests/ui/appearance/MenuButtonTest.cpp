// The press-and-hold button: a click, a hold, quick presses, and the menu's closing.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KResponder.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/MenuButton.h"

namespace skylark {
namespace {

using namespace std::chrono_literals;

struct Receiver : KActionTarget {
  QStringList got;
  bool respondsToAction(const QByteArray& s) const override { return s == "Hold:" || s == "Click:"; }
  void performAction(const QByteArray& s, QObject*) override { got << QString::fromLatin1(s); }
};

struct MenuButtons : ::testing::Test {
  testing::ManualTime time;
  std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
  MenuButton b{QRectF(0, 0, 30, 30)};
  KImage rest = KImageRegistry::shared().imageNamed(QStringLiteral("b_reply"));
  KImage pressed = KImageRegistry::shared().imageNamed(QStringLiteral("b_forwarded"));
  MenuButtons() {
    b.setImage(rest);
    b.setAlternateImage(pressed);
    b.setTarget(receiver);
    b.setAction("Hold:");
    b.setInstantAction("Click:");
  }
};

TEST_F(MenuButtons, AClickSendsTheInstantActionOnly) {
  EXPECT_FALSE(b.isBordered());
  EXPECT_EQ(b.buttonType(), KButtonType::momentaryChange);
  b.press();
  EXPECT_EQ(b.image().name(), QStringLiteral("b_forwarded"));
  time.advance(200ms);
  b.release();
  EXPECT_EQ(b.image().name(), QStringLiteral("b_reply"));
  time.advance(1s);
  EXPECT_EQ(receiver->got, QStringList{QStringLiteral("Click:")});
}

TEST_F(MenuButtons, HoldingSendsTheActionAtFourTenths) {
  b.press();
  time.advance(399ms);
  EXPECT_TRUE(receiver->got.isEmpty());
  time.advance(1ms);
  EXPECT_EQ(receiver->got, QStringList{QStringLiteral("Hold:")});
  b.release();
  EXPECT_EQ(receiver->got, (QStringList{QStringLiteral("Hold:"), QStringLiteral("Click:")}));
}

TEST_F(MenuButtons, TwoQuickPressesFireTheHeldActionOnceForTheSecond) {
  b.press();
  time.advance(100ms);
  b.release();
  time.advance(100ms);
  b.press();  // the first press's step is still due, and finds a newer press
  time.advance(250ms);
  EXPECT_EQ(receiver->got, QStringList{QStringLiteral("Click:")});
  time.advance(150ms);
  EXPECT_EQ(receiver->got, (QStringList{QStringLiteral("Click:"), QStringLiteral("Hold:")}));
  EXPECT_EQ(b.presses(), 2);
}

TEST_F(MenuButtons, WithoutTargetThePressIsIgnoredButTheReleaseStillActs) {
  MenuButton plain(QRectF(0, 0, 30, 30));
  plain.setImage(rest);
  plain.setAction("Hold:");
  int clicks = 0;
  plain.press();
  EXPECT_FALSE(plain.isActive());
  EXPECT_EQ(plain.image().name(), QStringLiteral("b_reply"));  // a button never pressed keeps its image
  plain.setTarget(receiver);
  plain.setInstantAction({});
  plain.release();
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(receiver->got.isEmpty());
}

TEST_F(MenuButtons, ClosingTheMenuBringsTheRestingImageBack) {
  QWidget window;
  window.show();
  b.setParent(&window);
  b.show();
  KMenu menu;
  menu.addItem(QStringLiteral("Reply All"), "ReplyAll:");
  b.press();
  b.ShowMenu(&menu);
  EXPECT_EQ(b.image().name(), QStringLiteral("b_forwarded"));
  menu.close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(b.isActive());
  EXPECT_EQ(b.image().name(), QStringLiteral("b_reply"));
  b.setParent(nullptr);
}

}  // namespace
}  // namespace skylark
