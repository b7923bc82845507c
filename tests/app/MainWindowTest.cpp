// The program's start-up as far as the first window: the controller's steps, the root view's
// first frame before the reading pane's web view exists, and the page that view renders.
#include "AppTestHome.h"
#include "app/MainWindow.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "app/AppLogic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "ui/main/MainView.h"
#include "ui/main/TolmSplit.h"

using namespace skylark;

namespace {

// Counts the pixels close to the page's background colour (#2f6fb0).
int pageColouredPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - 0x2f) < 12 && std::abs(c.green() - 0x6f) < 12 && std::abs(c.blue() - 0xb0) < 12)
        ++count;
    }
  }
  return count;
}

using skylark::testing::Home;

}  // namespace

TEST(MainWindow, FirstFrameComesBeforeTheReadingPaneWhichThenRendersItsPage) {
  Home home;
  auto logic = AppLogic::InitializeLogic();
  ASSERT_TRUE(logic);
  MainWindow window(logic);
  QSignalSpy first(&window, &MainWindow::firstFrame);
  QSignalSpy loaded(&window, &MainWindow::readingPaneLoaded);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Skylark"));
  EXPECT_EQ(window.mainView()->splitX()->arrangedSubviews().size(), 3);
  EXPECT_EQ(logic->mainViewx(), window.mainView());
  EXPECT_EQ(window.readingView(), nullptr) << "no web view before the first frame";
  window.show();

  ASSERT_TRUE(first.count() > 0 || first.wait(20000)) << "the root view never painted";
  ASSERT_NE(window.readingView(), nullptr);
  ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000)) << "the reading pane never loaded";
  EXPECT_TRUE(loaded.first().first().toBool());

  // The page is loaded before it is painted: give the compositor a moment, then look.
  QElapsedTimer clock;
  clock.start();
  int coloured = 0;
  while (clock.elapsed() < 20000) {
    QTest::qWait(200);
    coloured = pageColouredPixels(window.readingView()->grab().toImage());
    if (coloured > 100) break;
  }
  EXPECT_GT(coloured, 100) << "the reading pane stayed blank";
}

TEST(MainWindow, AStoredThemeOutsideTheListLoadsAsEcho) {
  Home home;
  ASSERT_TRUE(DataFolder::prepare().ok());
  {
    // Written without a theme list, which would store the theme it selected instead.
    auto stored = std::make_shared<PreferenceModel>();
    stored->setValue(PrefKey::themeTag, qint64(7));  // a developer theme, not in a normal build
    ASSERT_TRUE(stored->SavePrefs().ok());
  }
  auto logic = AppLogic::InitializeLogic();
  ASSERT_TRUE(logic);
  EXPECT_EQ(logic->prefs()->Theme(), 6);
  EXPECT_EQ(MainView::backgroundForTheme(logic->prefs()->Theme()), MainView::backgroundForTheme(6));
}
