// The shortcut validator as one table: the combinations a shortcut may be, the menu's keys with
// the item named, the single-key set with the preference on and off, the hot keys' recorders
// against each other and a rule's key, and the asking recorder's own value, which is no clash.
#include <gtest/gtest.h>

#include <optional>

#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/ShortcutValidator.h"

namespace skylark {
namespace {

using Kind = ShortcutValidator::Refusal::Kind;
// Held as plain ints, so that combining them with | gives the int that the table's mods field and
// check() take, not a Qt flags object.
constexpr int Ctrl = Qt::ControlModifier, Alt = Qt::AltModifier, Shift = Qt::ShiftModifier, Meta = Qt::MetaModifier;

TEST(ShortcutValidator, OneTableOfCombinationsAndTheirHolders) {
  KMenu menu(QStringLiteral("Main"));
  KMenu file(QStringLiteral("File"));
  // The two items sit one level down while the lookup below starts at the main menu, so their rows
  // pass only if the search goes into submenus.
  menu.addItem(QStringLiteral("File"), {})->setSubmenu(&file);
  file.addItem(QStringLiteral("New Message"), "NewMessage:", QStringLiteral("n"));
  // The case of the key equivalent carries Shift: "n" answers to Ctrl+N and "N" to Ctrl+Shift+N,
  // which the table tells apart by the item named.
  file.addItem(QStringLiteral("Send Again"), "SendAgain:", QStringLiteral("N"));
  bool gmailSet = true;
  // Both callbacks capture by reference, so turning gmailSet off later changes the next check
  // without building a new validator.
  ShortcutValidator validator([&menu](int key, int mods) { return ShortcutValidator::menuItemFor(&menu, key, mods); },
                              [&gmailSet](QChar c) { return c == u'e' || (gmailSet && c == u'j'); });
  // showApp starts empty and so holds no combination yet. The recorders' callbacks read these
  // variables at each check, so a later assignment needs no new registration.
  std::optional<std::pair<int, int>> newMessage{{Qt::Key_M, Ctrl | Alt}}, showApp;
  const auto a = validator.registerRecorder(QStringLiteral("New Message"), [&] { return newMessage; });
  const auto b = validator.registerRecorder(QStringLiteral("Show App"), [&] { return showApp; });
  // A holder answers yes or no for a combination instead of giving a value, yet its refusals carry
  // the same Kind::Recorder as those of a recorder.
  validator.registerHolder(QStringLiteral("Rule Shortcut"), [](int key, int mods) { return key == Qt::Key_R && mods == (Ctrl | Meta); });

  struct Row {
    const char* what;
    int key, mods;
    std::uint64_t asker;
    // When true, A alone is NotAllowed; when false, a bare letter gets as far as the single-key
    // set, as E and J do.
    bool needsModifier;
    std::optional<Kind> refused;
    QString holder;
  };
  const Row rows[] = {
      {"F5 alone", Qt::Key_F5, 0, b, true, std::nullopt, {}},
      {"Shift+A", Qt::Key_A, Shift, b, true, Kind::NotAllowed, {}},
      {"A alone", Qt::Key_A, 0, b, true, Kind::NotAllowed, {}},
      {"Alt+Space", Qt::Key_Space, Alt, b, true, std::nullopt, {}},
      {"Alt+A", Qt::Key_A, Alt, b, true, Kind::NotAllowed, {}},
      {"Meta+A", Qt::Key_A, Meta, b, true, std::nullopt, {}},
      {"a menu item's key", Qt::Key_N, Ctrl, b, true, Kind::MenuItem, QStringLiteral("New Message")},
      {"a menu item's key with Shift", Qt::Key_N, Ctrl | Shift, b, true, Kind::MenuItem, QStringLiteral("Send Again")},
      {"a single letter of the base set", Qt::Key_E, 0, 0, false, Kind::SingleKey, {}},
      {"a letter of the second set, on", Qt::Key_J, 0, 0, false, Kind::SingleKey, {}},
      {"the other hot key's combination", Qt::Key_M, Ctrl | Alt, b, true, Kind::Recorder, QStringLiteral("New Message")},
      {"a rule's key", Qt::Key_R, Ctrl | Meta, b, true, Kind::Recorder, QStringLiteral("Rule Shortcut")},
      {"the recorder's own value", Qt::Key_M, Ctrl | Alt, a, true, std::nullopt, {}},
      {"the same key with other modifiers", Qt::Key_M, Ctrl | Alt | Shift, b, true, std::nullopt, {}},
  };
  for (const Row& row : rows) {
    const auto refusal = validator.check(row.key, row.mods, row.asker, row.needsModifier);
    // Stops the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(refusal.has_value(), row.refused.has_value()) << row.what;
    if (!refusal) continue;
    EXPECT_EQ(refusal->kind, *row.refused) << row.what;
    EXPECT_EQ(refusal->holder, row.holder) << row.what;
    // Every string contains the empty one, so without this test the rows with no holder would pass
    // for nothing.
    if (!row.holder.isEmpty())
      EXPECT_TRUE(ShortcutValidator::informativeText(*refusal).contains(row.holder)) << row.what;
  }
  gmailSet = false;
  EXPECT_FALSE(validator.check(Qt::Key_J, 0, 0, false)) << "the second set off frees its letters";

  // Both hot keys on one combination: the second names the first, the first keeps its own.
  showApp = newMessage;
  // The asker's own equal value is passed over, which leaves Show App as the holder to name.
  EXPECT_EQ(validator.check(Qt::Key_M, Ctrl | Alt, a)->holder, QStringLiteral("Show App"));
  // showApp still has the value, but once its recorder is gone the combination is free for the
  // first one.
  validator.unregister(b);
  EXPECT_FALSE(validator.check(Qt::Key_M, Ctrl | Alt, a));
  EXPECT_EQ(ShortcutValidator::informativeText({Kind::SystemWide, {}}).left(38), QStringLiteral("This combination cannot be used becaus"));
}

}  // namespace
}  // namespace skylark
