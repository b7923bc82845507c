// Fitting the main window to its screen, as a pure function.
#include <gtest/gtest.h>

#include "app/logic/ScreenFitting.h"

namespace skylark {
namespace {

TEST(ScreenFitting, CasesTable) {
  // The first rectangle is the whole screen, which full screen takes; the second is the free area
  // that an ordinary window must fit. Here the free area starts 30 down and is 870 high.
  const ScreenFit primary{QRect(0, 0, 1440, 900), QRect(0, 30, 1440, 870)};
  const ScreenFit secondary{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040)};
  struct Case {
    const char* name;
    QRect window;
    ScreenFit screen;
    bool fullScreen;
    // nullopt means the window needs no change. Otherwise only the side that does not fit is
    // altered: at x 100 and 1600 wide the window becomes x 0 and 1440 wide, while y 60 and height
    // 700 stay.
    std::optional<QRect> expected;
  };
  const Case cases[] = {
      {"1600 wide on a 1440 screen keeps its height", QRect(100, 60, 1600, 700), primary, false, QRect(0, 60, 1440, 700)},
      {"fits: untouched", QRect(100, 60, 1200, 700), primary, false, std::nullopt},
      {"exactly as wide as the free area: untouched", QRect(0, 30, 1440, 800), primary, false, std::nullopt},
      {"too tall too", QRect(10, 40, 1500, 1000), primary, false, QRect(0, 30, 1440, 870)},
      {"full screen takes the whole screen", QRect(5, 5, 800, 600), secondary, true, QRect(1440, 0, 1920, 1080)},
      {"full screen already there", QRect(1440, 0, 1920, 1080), secondary, true, std::nullopt},
      {"a secondary screen keeps the window on it", QRect(1500, 100, 2000, 900), secondary, false,
       QRect(1440, 100, 1920, 900)},
      {"a secondary screen, too tall, stays inside its free area", QRect(2000, 500, 1000, 1200), secondary, false,
       QRect(2000, 0, 1000, 1040)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fittedWindowFrame(c.window, c.screen, c.fullScreen), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace skylark
