// The main menu's outlets and top-level menus titled at launch.
#include "app/window/MainMenuTitles.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <set>

namespace skylark {
namespace {

// The steps run in order on one bar: build creates the actions, localizeItems and localizeTopLevel
// title them, and the second-stage retitling then overwrites some of those titles.
TEST(MainMenuTitles, EveryOutletAndTopLevelMenuGetsItsTitle) {
  const auto& outlets = MainMenuTitles::outlets();
  ASSERT_EQ(outlets.size(), 69u);
  std::set<std::string> names;
  for (const auto& o : outlets) names.insert(o.name);
  // A set drops duplicates, so 69 entries means no two outlets share a name; findChild below looks
  // actions up by that name and would return just one of a pair.
  EXPECT_EQ(names.size(), 69u);

  QMenuBar bar;
  MainMenuTitles::build(&bar);
  EXPECT_EQ(MainMenuTitles::localizeItems(&bar), 69);
  MainMenuTitles::localizeTopLevel(&bar);
  for (const auto& o : outlets) {
    auto* action = bar.findChild<QAction*>(QString::fromLatin1(o.name));
    ASSERT_NE(action, nullptr) << o.name;
    EXPECT_EQ(action->text(), QString::fromLatin1(o.key)) << o.name;  // no translation: the key itself
  }
  const QList<QAction*> top = bar.actions();
  ASSERT_EQ(top.size(), 9);
  EXPECT_EQ(top[0]->menu()->title(), QStringLiteral("Skylark"));  // the application menu keeps its own
  const QStringList expected{"File", "Edit", "Composer", "View", "Messages", "Folders", "Window", "Help"};
  // The application menu holds position 0, so the expected titles are shifted by one: top[1] is
  // "File" and top[8] is "Help".
  for (int i = 1; i < 9; ++i) EXPECT_EQ(top[i]->menu()->title(), expected[i - 1]);

  auto* address = bar.findChild<QAction*>(QStringLiteral("addressx"));
  EXPECT_EQ(address->text(), QStringLiteral("Addresses"));
  // Retitling changes the existing action in place, which is why the pointer found earlier reads
  // the new text.
  MainMenuTitles::retitleForStage2(&bar);
  EXPECT_EQ(address->text(), QStringLiteral("Address Book"));
  EXPECT_EQ(bar.findChild<QAction*>(QStringLiteral("preferencesx"))->text(), QStringLiteral("Preferences..."));
  EXPECT_EQ(bar.findChild<QAction*>(QStringLiteral("operationsX"))->text(), QStringLiteral("Operations"));
}

TEST(MainMenuTitles, MissingOutletsAreSkipped) {
  QMenuBar bar;
  QMenu* app = bar.addMenu(QStringLiteral("Skylark"));
  app->addAction(QString())->setObjectName(QStringLiteral("quitx"));
  bar.addMenu(QStringLiteral("x"));
  // The count covers items found, not outlets known: "quitx" is the one outlet name here.
  EXPECT_EQ(MainMenuTitles::localizeItems(&bar), 1);
  MainMenuTitles::localizeTopLevel(&bar);  // only position 1 exists
  EXPECT_EQ(bar.actions()[1]->menu()->title(), QStringLiteral("File"));
  EXPECT_EQ(MainMenuTitles::localizeItems(nullptr), 0);
}

}  // namespace
}  // namespace skylark
