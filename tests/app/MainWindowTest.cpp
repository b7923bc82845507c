// The program's start-up as far as the first window: the controller's steps, the root view's
// first frame before the reading pane has its conversation, and the pane's empty state.
#include "AppTestHome.h"
#include "app/window/MainWindow.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/AppComposition.h"
#include "app/window/AppLogic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "ui/list/MessageListController.h"
#include "ui/main/MainView.h"
#include "ui/main/TolmSplit.h"
#include "ui/reader/BodyView.h"

using namespace skylark;

namespace {

// Counts the pixels of the empty state's grey line (brightness about 0.7 on a near-white ground).
int textPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).valueF() < 0.8) ++count;
    }
  }
  return count;
}

using skylark::testing::Home;

}  // namespace

TEST(MainWindow, FirstFrameComesBeforeTheReadingPaneWhichThenShowsItsEmptyState) {
  Home home;
  AppComposition composition;
  auto logic = composition.buildController();
  ASSERT_TRUE(logic);
  MainWindow window(logic);
  QSignalSpy first(&window, &MainWindow::firstFrame);
  QSignalSpy loaded(&window, &MainWindow::readingPaneLoaded);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Skylark"));
  EXPECT_EQ(window.mainView()->splitX()->arrangedSubviews().size(), 3);
  EXPECT_EQ(logic->mainViewx(), window.mainView());
  EXPECT_EQ(window.readingView(), nullptr) << "no conversation before the first frame";
  window.show();

  ASSERT_TRUE(first.count() > 0 || first.wait(20000)) << "the root view never painted";
  ASSERT_NE(window.readingView(), nullptr);
  ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000)) << "the reading pane never got its conversation";
  EXPECT_TRUE(loaded.first().first().toBool());
  EXPECT_EQ(window.readingView()->mode(), 0u) << "nothing selected: the empty state";
  EXPECT_GT(textPixels(window.readingView()->grab().toImage()), 100) << "the empty state drew no text";
}

TEST(MainWindow, AThemeChosenInTheRunningProgramChangesTheListsRowHeightsAtOnce) {
  Home home;
  AppComposition composition;
  auto logic = composition.buildController();
  ASSERT_TRUE(logic);
  const auto list = logic->messageList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->HForRowM(0), 86);
  for (const auto& [theme, height] : {std::pair{3, 89}, {4, 84}, {12, 107}, {10, 50}, {6, 86}}) {
    logic->prefs()->ChangeTheme(theme);
    EXPECT_EQ(list->HForRowM(0), height) << theme;
  }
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
  AppComposition composition;
  auto logic = composition.buildController();
  ASSERT_TRUE(logic);
  EXPECT_EQ(logic->prefs()->Theme(), 6);
  EXPECT_EQ(MainView::backgroundForTheme(logic->prefs()->Theme()), MainView::backgroundForTheme(6));
}
