// The one table of key equivalents: no two items on one key press, none on the account picker's
// Alt+digit, the menu mnemonics' Alt+letter or the desktop's Super key; every entry names an item.
#include "app/menus/MainMenuKeys.h"
#include "app/menus/MainMenuModel.h"
#include "platform/ui/KResponder.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

class NoTarget final : public KActionTarget {
 public:
  bool respondsToAction(const QByteArray&) const override { return false; }
  void performAction(const QByteArray&, QObject*) override {}
};

TEST(MainMenuKeys, TheTableHasNoCollisionsAndEveryEntryIsAnItemOfTheMenu) {
  EXPECT_EQ(mainMenuKeyCollisions(mainMenuKeys()).join(QLatin1Char('\n')), QString());
  auto target = std::make_shared<NoTarget>();
  MainMenuModel model(target);
  for (const MainMenuKey& k : mainMenuKeys()) {
    SCOPED_TRACE(k.item);
    KMenuItem* item = model.item(QString::fromLatin1(k.item));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->keyEquivalent(), QString::fromLatin1(k.key));
    EXPECT_EQ(item->keyEquivalentModifierMask(), k.modifiers);
  }
  // The two the issue names.
  EXPECT_EQ(model.item(QStringLiteral("quitx"))->keyEquivalent(), QStringLiteral("q"));
  EXPECT_EQ(model.item(QStringLiteral("preferencesx"))->keyEquivalent(), QStringLiteral(","));
}

TEST(MainMenuKeys, EachKindOfCollisionIsFound) {
  const KModifiers cmd{KModifier::Command}, alt{KModifier::Option}, super{KModifier::Control};
  struct Case {
    const char* what;
    std::vector<MainMenuKey> keys;
    const char* found;  // a piece of the one problem expected; empty for none
  };
  const Case cases[] = {
      {"distinct keys", {{"a", "n", cmd}, {"b", "N", cmd}, {"c", "n", KModifiers(KModifier::Command | KModifier::Option)}}, ""},
      {"one key twice", {{"a", "n", cmd}, {"b", "n", cmd}}, "a and b share a key"},
      {"upper case is Shift", {{"a", "N", cmd}, {"b", "n", KModifiers(KModifier::Command | KModifier::Shift)}}, "share a key"},
      {"the account picker's digits", {{"a", "3", alt}}, "account picker"},
      {"a menu's mnemonic", {{"a", "m", alt}}, "Messages menu's mnemonic"},
      {"the desktop's Super key", {{"a", "1", super}}, "Super key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList problems = mainMenuKeyCollisions(c.keys);
    if (!*c.found) {
      EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
      continue;
    }
    ASSERT_EQ(problems.size(), 1) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(problems.front().contains(QLatin1String(c.found))) << problems.front().toStdString();
  }
}

}  // namespace
}  // namespace skylark
