// The theme list, and a stored theme the list does not hold.
#include "ui/appearance/ThemeController.h"

#include <gtest/gtest.h>

#include "core/Const.h"

using namespace skylark;

TEST(ThemeController, TheListDependsOnTheDeveloperSwitch) {
  auto names = [] {
    QStringList out;
    for (const ThemeModel& t : ThemeController::Load()) out << t.name;
    return out;
  };
  const bool old = Const::sharedConst().test();
  Const::sharedConst().setTest(false);
  EXPECT_EQ(names(), (QStringList{"Echo", "Pro", "Pro Slim", "Pro XL", "Minimal", "Starry Night", "Starry Night XL"}));
  Const::sharedConst().setTest(true);
  EXPECT_EQ(names().size(), 10);
  EXPECT_EQ(names().last(), QStringLiteral("Nightliner"));
  Const::sharedConst().setTest(old);
}

TEST(ThemeController, AStoredThemeOutsideTheListSelectsEchoAtLoad) {
  const bool old = Const::sharedConst().test();
  Const::sharedConst().setTest(false);
  struct Case {
    qint64 stored, inForce;
  } cases[] = {{3, 3}, {6, 6}, {7, 6}, {11, 6}, {1, 6}, {-4, 6}};
  for (const Case& c : cases) {
    ThemeController themes;
    EXPECT_EQ(themes.GetSelectedThemeValue(), -1);
    themes.SelectTheme(c.stored);  // the load
    EXPECT_EQ(themes.GetSelectedThemeValue(), c.inForce) << c.stored;
    EXPECT_EQ(themes.selectedThemeCode(), c.inForce) << c.stored;
    EXPECT_EQ(themes.GetSelectedThemeRoundCorner(), 20);
    // Once a theme is in force an unknown value changes nothing.
    themes.SelectTheme(2);
    EXPECT_EQ(themes.GetSelectedThemeValue(), c.inForce) << c.stored;
  }
  ThemeController themes;
  themes.SelectTheme(12);
  EXPECT_EQ(themes.selectedThemeName(), QStringLiteral("Pro XL"));
  Const::sharedConst().setTest(old);
}

TEST(ThemeController, ASelectionReachesTheListsCacheAtOnce) {
  ThemeController themes;
  QList<qint64> told;
  themes.SelectTheme(3);  // no list yet: the value goes nowhere
  themes.setTemacorrenteCache([&](qint64 v) { told << v; });
  themes.SelectTheme(10);
  themes.SelectTheme(2);  // not in the list: nothing changes, nothing is told
  themes.SelectTheme(6);
  EXPECT_EQ(told, (QList<qint64>{10, 6}));
}
