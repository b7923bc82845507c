/*
 * Decides whether a key combination may become a shortcut, and words the refusal. check() runs its
 * tests in a fixed order and reports the first that hits: the allowed-combination rule, the menus,
 * the single keys, then the registered entries in order of registration. The mutex guards the
 * entries and the single-key lookup, and check() calls those callbacks while holding it, so they
 * must not call back into a method that locks the same validator.
 */
#include "platform/ui/ShortcutValidator.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/ui/KKeyCodes.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/KShortcutRecorder.h"

namespace skylark {

namespace {

// Other bits, such as Qt's keypad flag, are dropped before comparing, so they never make two
// combinations differ.
constexpr int kModifierMask = int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

QString tr(const char* english) { return QCoreApplication::translate("ShortcutValidator", english); }

// The character a plain press of the key types, as the key tables match it.
QString typedText(int key, Qt::KeyboardModifiers mods) {
  // From 0x20 to 0x7e Qt's key codes equal ASCII; other keys give empty text. Letter codes are
  // upper case, so Key_A gives "a", and "A" with Shift. Shift does not change a digit here: Shift
  // with 1 still gives "1".
  QString text;
  if (key >= 0x20 && key < 0x7f) text = QChar(key);
  if (!(mods & Qt::ShiftModifier)) text = text.toLower();
  return text;
}

}  // namespace

ShortcutValidator::ShortcutValidator(MenuLookup menus, SingleKeyLookup singleKeys)
    : menus_(std::move(menus)), singleKeys_(std::move(singleKeys)) {
  // The main menu is looked up anew on each call, so the test follows the menu that is current
  // then.
  if (!menus_) menus_ = [](int key, int modifiers) { return menuItemFor(KMenu::mainMenu(), key, modifiers); };
}

std::uint64_t ShortcutValidator::registerRecorder(const QString& name, Value value) {
  const std::lock_guard lock(mutex_);
  // Tokens start at 1, which leaves 0 free for an asker that is not registered. A recorder fills
  // value and a holder fills holds; check() tells them apart by that.
  entries_.push_back(Entry{++lastToken_, name, std::move(value), {}});
  return lastToken_;
}

std::uint64_t ShortcutValidator::registerHolder(const QString& name, Holds holds) {
  const std::lock_guard lock(mutex_);
  entries_.push_back(Entry{++lastToken_, name, {}, std::move(holds)});
  return lastToken_;
}

void ShortcutValidator::unregister(std::uint64_t token) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void ShortcutValidator::setSingleKeys(SingleKeyLookup singleKeys) {
  const std::lock_guard lock(mutex_);
  singleKeys_ = std::move(singleKeys);
}

// The order of the tests matters. F5 alone passes the first and Shift+F5 passes none. Ctrl+Alt+X
// passes the second, before the narrower Alt rule could refuse it.
bool ShortcutValidator::allowed(int key, int modifiers) {
  const int mods = modifiers & kModifierMask;
  if (KKeyCodes::isFunctionKey(key) && mods == 0) return true;
  if (mods & (Qt::ControlModifier | Qt::MetaModifier)) return true;
  if (mods & Qt::AltModifier) return key == Qt::Key_Space || key == Qt::Key_Escape;
  return false;
}

std::optional<ShortcutValidator::Refusal> ShortcutValidator::check(int key, int modifiers, std::uint64_t asker,
                                                                   bool needsModifier) const {
  using Kind = Refusal::Kind;
  const int mods = modifiers & kModifierMask;
  if (needsModifier && !allowed(key, mods)) return Refusal{Kind::NotAllowed, {}};
  // Asked before the lock is taken; menus_ is set only in the constructor.
  if (menus_)
    if (std::optional<QString> title = menus_(key, mods)) return Refusal{Kind::MenuItem, *title};
  const std::lock_guard lock(mutex_);
  const QString text = typedText(key, Qt::KeyboardModifiers(mods));
  // Shift alone still counts as plain, since it only changes the character asked for: "k" or "K".
  const bool plain = (mods & ~int(Qt::ShiftModifier)) == 0;
  if (plain && singleKeys_ && !text.isEmpty() && singleKeys_(text.at(0))) return Refusal{Kind::SingleKey, {}};
  for (const Entry& e : entries_) {
    if (e.token == asker) continue;
    if (e.value) {
      const std::optional<std::pair<int, int>> held = e.value();
      // The held modifiers go through the same mask; otherwise an extra bit in them would hide a
      // clash.
      if (held && held->first == key && (held->second & kModifierMask) == mods) return Refusal{Kind::Recorder, e.name};
    } else if (e.holds && e.holds(key, mods)) {
      return Refusal{Kind::Recorder, e.name};
    }
  }
  return std::nullopt;
}

QString ShortcutValidator::alertTitle(int key, int modifiers) {
  return tr("The key combination %1 cannot be used").arg(KShortcutRecorder::describe(key, modifiers));
}

QString ShortcutValidator::informativeText(const Refusal& refusal) {
  switch (refusal.kind) {
    case Refusal::Kind::NotAllowed:
      return tr("A shortcut needs Ctrl or Meta, Alt with Space or Escape, or a function key alone.");
    case Refusal::Kind::MenuItem:
    case Refusal::Kind::Recorder:
      return tr("This shortcut cannot be used because it is already used by the menu item \u2018%1\u2019.").arg(refusal.holder);
    case Refusal::Kind::SingleKey:
      return tr("This shortcut cannot be used because it is a single-key shortcut of the message list.");
    // check() does not return this kind itself; its text is the closing return, which also serves
    // a value outside the enumeration.
    case Refusal::Kind::SystemWide:
      break;
  }
  return tr("This combination cannot be used because it is already used by a system-wide keyboard shortcut.\n"
            "If you really want to use this key combination, most shortcuts can be changed in the keyboard "
            "settings of the desktop.");
}

std::optional<QString> ShortcutValidator::menuItemFor(const KMenu* menu, int key, int modifiers) {
  if (!menu) return std::nullopt;
  const Qt::KeyboardModifiers mods(modifiers & kModifierMask);
  // Items match against an event, so the combination is dressed up as a key press carrying the
  // character it would type.
  const QKeyEvent event(QEvent::KeyPress, key, mods, typedText(key, mods));
  // Depth first, as the menus offer their keys.
  std::function<const KMenuItem*(const KMenu*)> walk = [&](const KMenu* m) -> const KMenuItem* {
    for (const KMenuItem* item : m->items()) {
      if (item->isSeparator()) continue;
      // Items without a key equivalent are not matched, but their submenus are still searched. An
      // item is tried before its own submenu, and the first match in menu order wins.
      if (!item->keyEquivalent().isEmpty() && item->matchesKeyEvent(&event)) return item;
      if (item->submenu())
        if (const KMenuItem* inner = walk(item->submenu())) return inner;
    }
    return nullptr;
  };
  if (const KMenuItem* item = walk(menu)) return item->title();
  return std::nullopt;
}

}  // namespace skylark
