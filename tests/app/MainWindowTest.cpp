// The main window opens with its three panes and the reading pane renders its page.
#include "app/MainWindow.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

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

}  // namespace

TEST(MainWindow, OpensThreePanesAndRendersTheReadingPane) {
  skylark::MainWindow window;
  QSignalSpy loaded(&window, &skylark::MainWindow::readingPaneLoaded);
  window.show();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Skylark"));
  ASSERT_EQ(window.split()->count(), 3);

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
