// The preferences window's pane table, switching rules and frame arithmetic, without widgets.
#include <gtest/gtest.h>

#include "settings/prefs/PreferencesWindowModel.h"

namespace skylark {
namespace {

using M = PreferencesWindowModel;

TEST(PreferencesWindowModel, TheToolbarHasSevenItemsInOrderWithTheirTitles) {
  const M model;
  QStringList labels, titles;
  QList<int> tags;
  for (const PrefsPaneInfo& p : model.panes()) {
    labels << p.label;
    titles << p.title;
    tags << p.index;
  }
  EXPECT_EQ(labels, (QStringList{"Accounts", "General", "Composing", "Appearance", "Apps", "Notification", "Advanced"}));
  // Each pane titles the window with its item's name.
  EXPECT_EQ(titles, labels);
  // Each pane its own icon of the desktop's theme.
  QStringList icons;
  for (const PrefsPaneInfo& p : model.panes()) icons << p.iconName;
  EXPECT_EQ(icons, (QStringList{"system-users", "preferences-system", "mail-send", "preferences-desktop-theme", "applications-internet",
                                "preferences-system-notifications", "preferences-other"}));
  EXPECT_EQ(tags, (QList<int>{0, 1, 19, 4, 17, 3, 2}));
  // The five panes of this build, the rest named placeholders.
  for (int i : {M::kGeneral, M::kComposing, M::kAppearance, M::kServices, M::kNotification}) EXPECT_TRUE(model.pane(i)->built) << i;
  for (int i : {M::kAccounts, M::kAdvanced}) EXPECT_FALSE(model.pane(i)->built) << i;
  EXPECT_EQ(model.pane(M::kAppearance)->size, QSizeF(600, 590));
  EXPECT_EQ(model.pane(M::kNotification)->size, QSizeF(600, 210));
}

TEST(PreferencesWindowModel, SwitchTable) {
  const struct {
    int from;
    int to;
    bool switches;
    const char* title;
  } cases[] = {
      {M::kAccounts, M::kAccounts, false, ""},           // the pane shown: nothing at all
      {M::kAccounts, 5, false, ""},                      // no pane has the index
      {M::kAccounts, -1, false, ""},
      {M::kAccounts, M::kComposing, true, "Composing"},  // the item's name, never its identifier
      {M::kAccounts, M::kServices, true, "Apps"},
      {M::kGeneral, M::kAppearance, true, "Appearance"},
      {M::kAppearance, M::kNotification, true, "Notification"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    M model;
    if (c.from != model.currentIndex()) {
      ASSERT_TRUE(model.changeIndex(c.from));
    }
    const auto s = model.changeIndex(c.to);
    EXPECT_EQ(s.has_value(), c.switches);
    if (!s) {
      EXPECT_EQ(model.currentIndex(), c.from);
      continue;
    }
    EXPECT_EQ(s->title, QString::fromUtf8(c.title));
    EXPECT_EQ(model.currentIndex(), c.to);
    // The index changed when the switch started: the same item again does nothing.
    EXPECT_FALSE(model.changeIndex(c.to));
  }
}

TEST(PreferencesWindowModel, AFrameKeepsItsTopLeftCorner) {
  const double chrome = 70;
  const QRectF appearance(300, 200, 600, 590 + chrome);
  const QRectF notification = M::newFrameForContent(appearance, {600, 210}, chrome);
  EXPECT_EQ(notification, QRectF(300, 200, 600, 210 + chrome));  // 380 shorter, top and left edges kept
  EXPECT_EQ(appearance.height() - notification.height(), 380);
  // Back again: it grows downwards.
  EXPECT_EQ(M::newFrameForContent(notification, {600, 590}, chrome), appearance);
}

// With plug-ins on for the run the toolbar gains the Plug-ins item before Advanced, once.
TEST(PreferencesWindowModel, PlugInsOnAddTheirPaneBeforeAdvanced) {
  M model;
  EXPECT_FALSE(model.pane(M::kPlugins)) << "plug-ins off: no item";
  model.addPluginsPane();
  model.addPluginsPane();
  QStringList ids;
  for (const PrefsPaneInfo& p : model.panes()) ids << p.identifier;
  EXPECT_EQ(ids, (QStringList{"Accounts", "General", "Interaction", "Layout", "ConfigServices", "Notification", "Plugins", "Advanced"}));
  ASSERT_TRUE(model.pane(M::kPlugins));
  EXPECT_EQ(model.pane(M::kPlugins)->title, QStringLiteral("Plug-ins"));
  EXPECT_TRUE(model.changeIndex(M::kPlugins).has_value());
}

}  // namespace
}  // namespace skylark
