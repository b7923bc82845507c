// Menu items: the shortcut text after a tab (Qt shows it right-aligned), the key matching of the
// dispatcher, and firing.
#include "platform/ui/KMenuItem.h"

#include "platform/ui/KMenu.h"
#include "platform/ui/KResponder.h"

#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPixmap>

namespace skylark {

namespace {

// The Qt key a key-equivalent character stands for, and whether it implies Shift.
std::pair<int, bool> keyFor(QChar c) {
  const ushort u = c.unicode();
  if (u == 8) return {Qt::Key_Backspace, false};
  if (u == 9) return {Qt::Key_Tab, false};
  if (u == 13 || u == 3) return {Qt::Key_Return, false};
  if (u == 27) return {Qt::Key_Escape, false};
  if (u == 127) return {Qt::Key_Delete, false};
  if (u == ' ') return {Qt::Key_Space, false};
  // 'N' gives Key_A + 13, which is Key_N, with Shift; 'n' gives the same key without it. Letters
  // beyond ASCII, such as 'é', would land on unrelated keys by this sum, so they go to
  // QKeySequence below.
  if (c.isLetter() && u < 128) return {Qt::Key_A + (c.toUpper().unicode() - 'A'), c.isUpper()};
  if (c.isDigit() && u < 128) return {Qt::Key_0 + (u - '0'), false};
  const QKeySequence sequence{QString(c)};
  // Key 0 means that no key was found: matchesKeyEvent() then refuses and refreshText() shows no
  // shortcut.
  return {sequence.isEmpty() ? 0 : sequence[0].key(), false};
}

}  // namespace

KMenuItem::KMenuItem(const QString& title, QObject* parent) : QAction(parent), title_(title) {
  refreshText();
  // Qt emits triggered() when the item is chosen from an open menu, so a click and a direct call
  // of fire() end in the same place.
  connect(this, &QAction::triggered, this, [this] { fire(); });
}

KMenuItem::KMenuItem(const QString& title, const QByteArray& action, const QString& keyEquivalent, QObject* parent)
    : KMenuItem(title, parent) {
  action_ = action;
  setKeyEquivalent(keyEquivalent);
}

KMenuItem* KMenuItem::separatorItem(QObject* parent) {
  auto* item = new KMenuItem(QString(), parent);
  item->setSeparator(true);
  return item;
}

void KMenuItem::setTitle(const QString& title) {
  title_ = title;
  refreshText();
}

void KMenuItem::setImage(const QImage& image, int points) {
  image_ = image;
  if (image.isNull()) {
    setIcon(QIcon());
    return;
  }
  // At 16 points the picture is fitted into 32 by 32 pixels, and the ratio of 2 set below makes Qt
  // lay those out as 16.
  QImage scaled = image.scaled(points * 2, points * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(2.0);
  setIcon(QIcon(QPixmap::fromImage(scaled)));
}

void KMenuItem::setKeyEquivalent(const QString& key, KModifiers modifiers) {
  keyEquivalent_ = key.left(1);
  keyModifiers_ = modifiers;
  refreshText();
}

bool KMenuItem::matchesKeyEvent(const QKeyEvent* event) const {
  if (!event || keyEquivalent_.isEmpty() || isSeparator()) return false;
  const auto [key, shift] = keyFor(keyEquivalent_.front());
  if (!key || event->key() != key) return false;
  KModifiers wanted = keyModifiers_;
  if (shift) wanted |= KModifier::Shift;
  // The sets must be equal, not merely overlap: "s" with Command doesn't match Ctrl+Shift+S, which
  // stays free for an item of its own.
  return fromQtModifiers(event->modifiers()) == wanted;
}

void KMenuItem::setState(State state) {
  state_ = state;
  // Mixed leaves the action checkable but unchecked; state_ is what remembers it as Mixed.
  setCheckable(state != State::Off);
  setChecked(state == State::On);
}

void KMenuItem::setSubmenu(KMenu* submenu) { setMenu(submenu); }

KMenu* KMenuItem::submenu() const { return qobject_cast<KMenu*>(menu<QMenu*>()); }

void KMenuItem::setTarget(QObject* target) { target_.set(target); }

void KMenuItem::setTarget(std::shared_ptr<KActionTarget> target) { target_.set(std::move(target)); }

// Tries the block, then the action. A block counts as having taken the item whatever it does, and
// an item with neither answers false.
bool KMenuItem::fire() {
  if (!isEnabled() || isSeparator()) return false;
  if (block_) {
    block_(this);
    return true;
  }
  if (action_.isEmpty()) return false;
  return target_.send(action_, this);
}

void KMenuItem::refreshText() {
  QString text = title_;
  text.replace(QLatin1Char('&'), QStringLiteral("&&"));  // titles are text, not mnemonics
  // Qt's menus draw what follows a tab as the shortcut column.
  if (!keyEquivalent_.isEmpty()) {
    const auto [key, shift] = keyFor(keyEquivalent_.front());
    KModifiers mods = keyModifiers_;
    if (shift) mods |= KModifier::Shift;
    const QString shown = QKeySequence(QKeyCombination(toQtModifiers(mods), Qt::Key(key))).toString(QKeySequence::NativeText);
    // A character with no key leaves the bare title. Otherwise "N" with Command adds a tab and, on
    // Windows, Ctrl+Shift+N.
    if (key) text += QLatin1Char('\t') + shown;
  }
  setText(text);
}

}  // namespace skylark
