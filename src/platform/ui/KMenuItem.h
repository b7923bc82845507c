// A menu item over QAction: title, tag, represented object, image, key equivalent with modifiers,
// state, submenu, separator, and a target with an action or a block. Its key equivalent is shown,
// never registered as a Qt shortcut: only the menus' own dispatcher fires it, after validation.
#pragma once

#include "platform/ui/KModifiers.h"
#include "platform/ui/KResponder.h"

#include <QAction>
#include <QByteArray>
#include <QImage>
#include <QPointer>

#include <any>
#include <functional>
#include <memory>

class QKeyEvent;

namespace skylark {

class KActionTarget;
class KMenu;

class KMenuItem : public QAction {
  Q_OBJECT

 public:
  using Block = std::function<void(KMenuItem*)>;
  enum class State { Off, On, Mixed };

  explicit KMenuItem(const QString& title = {}, QObject* parent = nullptr);
  KMenuItem(const QString& title, const QByteArray& action, const QString& keyEquivalent, QObject* parent = nullptr);
  static KMenuItem* separatorItem(QObject* parent = nullptr);

  QString title() const { return title_; }
  void setTitle(const QString& title);

  qint64 tag() const { return tag_; }
  void setTag(qint64 tag) { tag_ = tag; }

  const std::any& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::any object) { representedObject_ = std::move(object); }
  template <class T>
  const T* representedAs() const { return std::any_cast<T>(&representedObject_); }

  // Scaled to points by points (16 for menus, 32 for the account pictures), drawn sharp at 2x.
  void setImage(const QImage& image, int points = 16);
  QImage image() const { return image_; }

  // A single character: a letter, a digit, or a control character such as 8 (Backspace). An
  // upper-case letter implies Shift, as it does on the keyboard. Empty: no key equivalent.
  void setKeyEquivalent(const QString& key, KModifiers modifiers = KModifier::Command);
  QString keyEquivalent() const { return keyEquivalent_; }
  KModifiers keyEquivalentModifierMask() const { return keyModifiers_; }
  bool matchesKeyEvent(const QKeyEvent* event) const;

  State state() const { return state_; }
  void setState(State state);

  void setSubmenu(KMenu* submenu);
  KMenu* submenu() const;

  void setTarget(QObject* target);
  void setTarget(std::shared_ptr<KActionTarget> target);
  QObject* targetObject() const { return target_.object(); }
  std::shared_ptr<KActionTarget> actionTarget() const { return target_.actionTarget(); }
  bool hasTarget() const { return target_.isSet(); }
  void setAction(const QByteArray& selector) { action_ = selector; }
  QByteArray action() const { return action_; }
  void setBlock(Block block) { block_ = std::move(block); }
  bool hasBlock() const { return bool(block_); }

  // What choosing the item does: the block, else the action to the target, else the action up
  // the responder chain. Nothing for a disabled item. Answers whether something took it.
  bool fire();

 private:
  void refreshText();

  QString title_;
  qint64 tag_ = 0;
  std::any representedObject_;
  QImage image_;
  QString keyEquivalent_;
  KModifiers keyModifiers_;
  State state_ = State::Off;
  KTargetRef target_;
  QByteArray action_;
  Block block_;
};

}  // namespace skylark
