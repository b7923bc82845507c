// Alerts asked as sheets: the codes of the buttons, Return and Escape, and an alert with no
// main window, answered through the auto-answer hook from inside the alert's own event loop, and
// where a sheet comes down.
#include "platform/ui/KAlert.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ui/KView.h"
#include "platform/ui/KWindow.h"

using namespace skylark;

namespace {

// Installs a hook for one test and takes it away after.
struct Answering {
  // The hook is one for the whole program, and the tests' hooks capture locals by reference, so it
  // has to go before they do. The destructor sees to that even when an ASSERT leaves the test
  // early.
  explicit Answering(KAlert::AutoAnswer hook) { KAlert::setAutoAnswer(std::move(hook)); }
  ~Answering() { KAlert::setAutoAnswer(nullptr); }
};

// The alert has no parent and belongs to the caller. The order of the titles is the order of the
// codes: the first button is 1000, the second 1001.
KAlert* makeAlert(QStringList buttons) {
  auto* alert = new KAlert;
  alert->setMessageText(QStringLiteral("Empty the Trash?"));
  alert->setInformativeText(QStringLiteral("The messages cannot be restored."));
  for (const QString& b : buttons) alert->addButtonWithTitle(b);
  return alert;
}

}  // namespace

TEST(KAlert, RunModalSheetAnswersOneThousandPlusTheButtonIndex) {
  KWindow window(QRectF(0, 0, 600, 400));
  window.show();
  for (int pressed : {0, 1, 2}) {
    // Has to be installed before the alert runs, because that call does not return until there is
    // an answer. The value returned is the button's index, not its code.
    Answering hook([&](const KAlert& a) -> std::optional<int> {
      EXPECT_TRUE(a.isVisible());
      EXPECT_EQ(a.parentWidget(), &window) << "a sheet of the window";
      EXPECT_EQ(a.windowModality(), Qt::WindowModal);
      return pressed;
    });
    std::unique_ptr<KAlert> alert(makeAlert({QStringLiteral("Empty"), QStringLiteral("Cancel"), QStringLiteral("Later")}));
    EXPECT_EQ(alert->runModalSheetForWindow(&window), 1000 + pressed);
    EXPECT_FALSE(alert->isVisible());
  }
}

TEST(KAlert, ReturnPressesTheDefaultButtonAndEscapeTheCancelButton) {
  KWindow window(QRectF(0, 0, 600, 400));
  window.show();
  // Escape gives 1001 with Cancel second and 1002 with it third, so the code moves with the button
  // and is not tied to a position.
  struct Case {
    Qt::Key key;
    QStringList buttons;
    int code;
  } cases[] = {
      {Qt::Key_Return, {"Save", "Cancel"}, 1000},
      {Qt::Key_Escape, {"Save", "Cancel"}, 1001},
      {Qt::Key_Escape, {"Save", "Don't Save", "Cancel"}, 1002},
  };
  for (const Case& c : cases) {
    Answering hook([&](const KAlert& a) -> std::optional<int> {
      // The hook is handed a const alert while a key click needs a mutable widget; the cast is
      // sound because makeAlert created it non-const.
      QTest::keyClick(const_cast<KAlert*>(&a), c.key);
      // No answer from the hook, so the code can come only from the key.
      return std::nullopt;
    });
    std::unique_ptr<KAlert> alert(makeAlert(c.buttons));
    EXPECT_EQ(alert->runModalSheet(), c.code) << c.buttons.join(QLatin1Char(',')).toStdString();
  }
}

TEST(KAlert, WithoutAWindowTheAlertIsApplicationModal) {
  Answering hook([](const KAlert& a) -> std::optional<int> {
    EXPECT_EQ(a.windowModality(), Qt::ApplicationModal);
    return 1;
  });
  std::unique_ptr<KAlert> alert(makeAlert({QStringLiteral("OK"), QStringLiteral("Cancel")}));
  EXPECT_EQ(alert->runModalSheetForWindow(nullptr), 1001);
}

TEST(KAlert, BeginSheetReturnsAtOnceAndCompletesWithTheCode) {
  KWindow window(QRectF(0, 0, 600, 400));
  window.show();
  std::unique_ptr<KAlert> alert(makeAlert({QStringLiteral("OK"), QStringLiteral("Cancel")}));
  int code = 0;
  alert->beginSheet(&window, [&](int c) { code = c; });
  // Still 0 with the sheet up: the call has returned without waiting for an answer.
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(alert->isVisible());
  alert->buttons()[1]->click();
  // The completion runs inside click(), as no event loop turns between the two.
  EXPECT_EQ(code, 1001);
  EXPECT_EQ(alert->buttonTitles(), (QStringList{"OK", "Cancel"}));
}

TEST(KAlert, ASheetComesDownUnderTheWindowsMenuBar) {
  KWindow window(QRectF(40, 30, 600, 400));
  auto* bar = new QMenuBar;
  bar->addMenu(QStringLiteral("File"));
  window.setMenuBar(bar);
  window.show();
  std::unique_ptr<KAlert> alert(makeAlert({QStringLiteral("OK")}));
  alert->beginSheet(&window, [](int) {});
  // Without this the next check would mean little: with a content view at 0, a sheet at the very
  // top of the window would pass too.
  ASSERT_GT(window.contentView()->y(), 0);
  EXPECT_EQ(alert->y(), window.geometry().y() + window.contentView()->y());
  // Centred in whole pixels: an alert 401 wide gives 40 + 199 / 2 = 139, the odd half dropped.
  EXPECT_EQ(alert->x(), window.geometry().x() + (window.width() - alert->width()) / 2);
  // Answers the sheet, so that it is not still open when the alert and its window are destroyed.
  alert->buttons()[0]->click();
}
