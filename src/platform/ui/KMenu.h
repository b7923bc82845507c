// A menu over QMenu whose items are validated, by their tags, before it opens and before one of
// their key equivalents fires; a disabled item never fires. It pops up at a point of a view.
#pragma once

#include "platform/ui/KMenuItem.h"

#include <QList>
#include <QMenu>
#include <QPoint>

#include <functional>

namespace skylark {

class KMenuValidator;

class KMenu : public QMenu {
  Q_OBJECT

 public:
  using Validator = std::function<bool(const KMenuItem& item)>;

  explicit KMenu(const QString& title = {}, QWidget* parent = nullptr);

  // The item becomes the menu's child.
  KMenuItem* addItem(KMenuItem* item);
  KMenuItem* addItem(const QString& title, const QByteArray& action, const QString& keyEquivalent = {});
  void addSeparatorItem();
  QList<KMenuItem*> items() const;
  KMenuItem* itemWithTag(qint64 tag) const;  // the first, or nullptr
  int numberOfItems() const { return int(items().size()); }

  // With auto-enabling (the default) validation decides each item's enabled state: the menu's own
  // validator when it has one, else the item's target when it validates, else the object of the
  // responder chain that takes the item's action (an item whose action nobody takes is disabled).
  // Without it, the enabled state set on the item stands.
  void setAutoenablesItems(bool on) { autoenables_ = on; }
  bool autoenablesItems() const { return autoenables_; }
  void setValidator(Validator validator) { validator_ = std::move(validator); }
  void setDelegateValidator(KMenuValidator* validator) { delegateValidator_ = validator; }
  // Validates every item now (also run when the menu is about to open).
  void update();
  bool validate(KMenuItem& item);

  // A long menu scrolls within the screen's height instead of spreading over columns.
  void setScrollable(bool on);
  // Whether the menu, once taller than its screen, scrolls within it (as the style says).
  bool isScrollable() const;

  // Called when the menu has closed, after the chosen item (if any) has fired.
  void setMenuDidClose(std::function<void(KMenu*)> handler) { didClose_ = std::move(handler); }

  // Pops the menu up with its top-left corner at `point` of `view` (view coordinates), without
  // waiting for it to close.
  void popUp(QWidget* view, const QPoint& point);
  // The place the press-and-hold and badge buttons open their menus at: five points below the
  // control's lower edge, at its left edge, in its superview's coordinates.
  static QPoint pointBelow(const QWidget* control);
  void popUpBelow(QWidget* control);

  // Finds an item (also in submenus) whose key equivalent the event is, validates it and fires it
  // when enabled. Answers whether it fired.
  bool performKeyEquivalent(const QKeyEvent* event);

  // The main menu: its key equivalents are offered every key press the monitors left.
  static void setMainMenu(KMenu* menu);
  static KMenu* mainMenu();

 private:
  bool autoenables_ = true;
  Validator validator_;
  KMenuValidator* delegateValidator_ = nullptr;
  std::function<void(KMenu*)> didClose_;
};

}  // namespace skylark
