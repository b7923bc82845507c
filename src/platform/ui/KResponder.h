// The responder chain: actions named by selector ("Rate:") go to an explicit target, or with none
// travel from the key window's first responder through its superviews and the window to the
// application delegate. The key-view loop and the first responder are Qt's focus.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace skylark {

class KMenuItem;

// Decides whether a menu item is enabled, by its tag, before its menu opens or its key fires.
class KMenuValidator {
 public:
  virtual ~KMenuValidator() = default;
  virtual bool validateMenuItem(const KMenuItem& item) = 0;
};

// An object that takes actions without being a QObject (the application controller). QObjects take
// an action through an invokable method of its name with one QObject* argument (the sender), or
// none: "Rate:" is Rate(QObject*) or Rate(); they may also implement this interface.
class KActionTarget : public KMenuValidator {
 public:
  virtual bool respondsToAction(const QByteArray& selector) const = 0;
  virtual void performAction(const QByteArray& selector, QObject* sender) = 0;
  bool validateMenuItem(const KMenuItem&) override { return true; }
};

// The target of a control or a menu item: a QObject or an action target, both held weakly. With
// none set, actions travel up the responder chain.
class KTargetRef {
 public:
  void set(QObject* target);
  void set(std::shared_ptr<KActionTarget> target);
  QObject* object() const { return object_.data(); }
  std::shared_ptr<KActionTarget> actionTarget() const { return actionTarget_.lock(); }
  bool isSet() const { return set_; }
  // To the target when one was set (nobody, once it has gone), else up the chain of `window`
  // (the active window when null). Answers whether someone took it.
  bool send(const QByteArray& selector, QObject* sender, QWidget* window = nullptr) const;

 private:
  QPointer<QObject> object_;
  std::weak_ptr<KActionTarget> actionTarget_;
  bool set_ = false;
};

class KResponderChain {
 public:
  KResponderChain() = delete;

  static bool respondsToAction(QObject* object, const QByteArray& selector);
  // false when the object does not take the action.
  static bool performAction(QObject* object, const QByteArray& selector, QObject* sender);

  // The last responder of every chain; the chain holds it weakly.
  static void setApplicationDelegate(QObject* delegate);
  static void setApplicationDelegate(std::shared_ptr<KActionTarget> delegate);

  // The window's first responder: its focus widget, else the window itself.
  static QWidget* firstResponder(QWidget* window);
  // Makes `responder` the window's first responder when it accepts (nullptr: the window itself).
  static bool makeFirstResponder(QWidget* window, QWidget* responder);
  // A view accepts when it takes keyboard focus; buttons that never take it refuse.
  static bool acceptsFirstResponder(const QWidget* view);
  static void setAcceptsFirstResponder(QWidget* view, bool accepts);
  // The key-view loop: `next` follows `view`; selectNextKeyView moves to the next view that accepts.
  static void setNextKeyView(QWidget* view, QWidget* next);
  static QWidget* nextValidKeyView(QWidget* view);

  // The next responder of a view is its superview; a window's is the application delegate
  // (answered by targetForAction, not here, since it may be no QObject).
  static QObject* nextResponder(QObject* responder);

  // With a target: that target takes it or nobody does. Without: the first object of the chain
  // of `window` (the active window when null) that takes it. Answers whether someone took it.
  static bool sendAction(const QByteArray& selector, QObject* target, QObject* sender, QWidget* window = nullptr);
  // Whether someone on the chain takes the action (what a menu item without target asks).
  static bool hasTargetForAction(const QByteArray& selector, QWidget* window = nullptr);
  // The validator that would take the action without target, if it validates menu items.
  static KMenuValidator* validatorForAction(const QByteArray& selector, QWidget* window = nullptr);
};

}  // namespace skylark
