// Validation, pop-up placement and the key-equivalent dispatcher.
#include "platform/ui/KMenu.h"

#include "platform/ui/KEventMonitor.h"
#include "platform/ui/KFocus.h"
#include "platform/ui/KResponder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QTimer>

namespace skylark {

namespace {

// The slot does not own the menu; the pointer turns null when the menu is destroyed.
QPointer<KMenu>& mainMenuSlot() {
  static QPointer<KMenu> menu;
  return menu;
}

}  // namespace

KMenu::KMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
  connect(this, &QMenu::aboutToShow, this, [this] { update(); });
  // QMenu fires the chosen action after hiding; the close is announced after that.
  connect(this, &QMenu::aboutToHide, this, [this] {
    QPointer<KMenu> self = this;
    // The timer fires once control is back in the event loop. With the menu as its context it is
    // dropped if the menu is deleted before then.
    QTimer::singleShot(0, this, [self] {
      if (self && self->didClose_) self->didClose_(self);
    });
  });
}

namespace {

// The application's style, with menus that scroll.
class ScrollingMenuStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override {
    if (hint == SH_Menu_Scrollable) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// One style serves all scrolling menus, as setStyle takes no ownership. The application owns it,
// and the guarded pointer lets it be built anew should it have been deleted.
QStyle* scrollingMenuStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new ScrollingMenuStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

void KMenu::setScrollable(bool on) { setStyle(on ? scrollingMenuStyle() : nullptr); }

// Asks the style in effect, so this is also true when the application's own style scrolls menus.
bool KMenu::isScrollable() const { return style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, this) != 0; }

KMenuItem* KMenu::addItem(KMenuItem* item) {
  if (!item) return nullptr;
  // The menu becomes the owner and deletes the item with itself.
  item->setParent(this);
  addAction(item);
  return item;
}

KMenuItem* KMenu::addItem(const QString& title, const QByteArray& action, const QString& keyEquivalent) {
  return addItem(new KMenuItem(title, action, keyEquivalent, this));
}

void KMenu::addSeparatorItem() { addItem(KMenuItem::separatorItem(this)); }

// Plain QActions in the menu are left out, so validation and key handling pass them by.
QList<KMenuItem*> KMenu::items() const {
  QList<KMenuItem*> list;
  for (QAction* a : actions())
    if (auto* item = qobject_cast<KMenuItem*>(a)) list << item;
  return list;
}

// The first match in menu order wins; submenus are not searched.
KMenuItem* KMenu::itemWithTag(qint64 tag) const {
  for (KMenuItem* item : items())
    if (item->tag() == tag) return item;
  return nullptr;
}

// The first source that applies decides: the validator function, the delegate, a block, a submenu
// without an action, the item's own target, then the responder chain. Separators return false
// untouched, and with autoenabling off the state set by hand is returned.
bool KMenu::validate(KMenuItem& item) {
  if (item.isSeparator()) return false;
  if (!autoenables_) return item.isEnabled();
  bool enabled;
  if (validator_) {
    enabled = validator_(item);
  } else if (delegateValidator_) {
    enabled = delegateValidator_->validateMenuItem(item);
  } else if (item.hasBlock()) {
    enabled = true;
  } else if (item.submenu() && item.action().isEmpty()) {
    enabled = true;
  } else if (item.hasTarget()) {
    QObject* object = item.targetObject();
    auto target = item.actionTarget();
    if (object) {
      // The target must first know the action; only then may it veto the item as a validator.
      enabled = KResponderChain::respondsToAction(object, item.action());
      if (enabled)
        if (auto* v = dynamic_cast<KMenuValidator*>(object)) enabled = v->validateMenuItem(item);
    } else if (target) {
      enabled = target->respondsToAction(item.action()) && target->validateMenuItem(item);
    } else {
      enabled = false;  // its target has gone
    }
  } else if (KResponderChain::hasTargetForAction(item.action())) {
    KMenuValidator* v = KResponderChain::validatorForAction(item.action());
    // A responder that handles the action but offers no validator leaves the item enabled.
    enabled = !v || v->validateMenuItem(item);
  } else {
    enabled = false;
  }
  // The answer is stored on the item, so the menu shows the same state that the key path acts on.
  item.setEnabled(enabled);
  return enabled;
}

void KMenu::update() {
  for (KMenuItem* item : items()) validate(*item);
}

void KMenu::popUp(QWidget* view, const QPoint& point) {
  // Without a view the point is taken as a screen position already.
  popup(view ? view->mapToGlobal(point) : point);
}

// In the coordinates of the control's parent: a control at (10, 20) that is 24 high gives (10,
// 49).
QPoint KMenu::pointBelow(const QWidget* control) {
  if (!control) return {};
  const QRect f = control->geometry();
  return QPoint(f.x(), f.y() + f.height() + 5);
}

void KMenu::popUpBelow(QWidget* control) {
  if (!control) return;
  QWidget* superview = control->parentWidget();
  // A control without a parent has no such coordinates, so the same 5 point gap is measured in its
  // own.
  popUp(superview ? superview : control, superview ? pointBelow(control) : QPoint(0, control->height() + 5));
}

// Searches depth first in menu order, and submenus need not have been opened. The first matching
// item at a level settles that level, even when disabled. False from a submenu covers both no
// match and a disabled one, so the search then goes on with the next item.
bool KMenu::performKeyEquivalent(const QKeyEvent* event) {
  for (KMenuItem* item : items()) {
    if (KMenu* sub = item->submenu()) {
      if (sub->performKeyEquivalent(event)) return true;
      continue;
    }
    if (!item->matchesKeyEvent(event)) continue;
    // Validation comes first: a command the selection does not allow never runs by its key.
    if (!validate(*item)) return false;
    return item->fire();
  }
  return false;
}

void KMenu::setMainMenu(KMenu* menu) {
  mainMenuSlot() = menu;
  KEventMonitor::shared().setKeyEquivalentHandler([](QKeyEvent* event) {
    // Read at each key press rather than captured, so the handler follows a later change of main
    // menu and does nothing once the menu is gone.
    KMenu* main = mainMenuSlot().data();
    // The editing keys belong to the text being edited: Ctrl+Z in a field undoes the typing,
    // never the last message move, and Ctrl+A selects the field's text, not the list.
    if (KFocus::isStandardEditingKey(event) && KFocus::isTextInput()) return false;
    return main && main->performKeyEquivalent(event);
  });
}

KMenu* KMenu::mainMenu() { return mainMenuSlot().data(); }

}  // namespace skylark
