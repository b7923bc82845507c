// The Help menu's items and the link actions' pages.
#include "app/logic/HelpMenu.h"

#include <gtest/gtest.h>

#include "support/FakeControllerPorts.h"

namespace skylark {
namespace {

TEST(HelpMenu, ItemsInOrder) {
  const QList<HelpMenuItem> shipped = HelpMenuItems(false, true);
  QStringList titles;
  int separators = 0;
  for (const HelpMenuItem& item : shipped) {
    if (item.isSeparator()) ++separators;
    else titles.append(item.title);
  }
  // No store rating and no social-network pages on this desktop.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Website"), QStringLiteral("Support"), QStringLiteral("Shortcuts"),
                                 QStringLiteral("Manual")}));
  EXPECT_EQ(separators, 1);
  EXPECT_EQ(shipped[3].image, shipped[2].image);  // "Shortcuts" shows the image of "Support"
  EXPECT_EQ(HelpMenuItems(true, false).size(), shipped.size());
  const QList<HelpMenuItem> feedback = HelpMenuItems(true, true);
  ASSERT_EQ(feedback.size(), shipped.size() + 1);
  EXPECT_EQ(feedback[5].title, QStringLiteral("Hide Feedback Button"));
  EXPECT_EQ(feedback[5].action, QStringLiteral("mascheck:"));
}

TEST(HelpMenu, LinksOpenOnlyTheBuildsAddresses) {
  testing::FakeDesktop desktop;
  // This build names no web address: the links open nothing, silently.
  EXPECT_FALSE(HelpLinkForAction(QStringLiteral("support:")).isValid());
  EXPECT_FALSE(HelpLinkForAction(QStringLiteral("unknown:")).isValid());
  OpenHelpLink(QStringLiteral("support:"), desktop);
  EXPECT_TRUE(desktop.log->lines().isEmpty());
}

}  // namespace
}  // namespace skylark
