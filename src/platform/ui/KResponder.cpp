// Actions by name over Qt's meta-object system and the chain walk.
#include "platform/ui/KResponder.h"

#include <QApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QWidget>

namespace skylark {

namespace {

// This delegate and the one below are separate slots: setting one leaves the other in place, and
// walk asks the QObject first.
QPointer<QObject>& delegateObject() {
  static QPointer<QObject> delegate;
  return delegate;
}

std::weak_ptr<KActionTarget>& delegateTarget() {
  static std::weak_ptr<KActionTarget> delegate;
  return delegate;
}

// "Rate:" takes the sender, "Rate" takes nothing.
QMetaMethod methodFor(const QObject* object, const QByteArray& selector) {
  if (!object || selector.isEmpty()) return {};
  const bool takesSender = selector.endsWith(':');
  const QByteArray name = takesSender ? selector.left(selector.size() - 1) : selector;
  const QMetaObject* meta = object->metaObject();
  int index = -1;
  // The lookup compares signature text, so the parameter must be declared exactly as QObject*.
  // "Rate:" tries Rate(QObject*) and then Rate(); "Rate" tries only Rate().
  if (takesSender) index = meta->indexOfMethod(QMetaObject::normalizedSignature(name + "(QObject*)").constData());
  if (index < 0) index = meta->indexOfMethod(QMetaObject::normalizedSignature(name + "()").constData());
  return index < 0 ? QMetaMethod() : meta->method(index);
}

QWidget* windowFor(QWidget* window) { return window ? window->window() : QApplication::activeWindow(); }

// Walks the chain of `window`, offering each object to `visit` (and a delegate that is no
// QObject to `visitTarget`) until one answers true.
template <class Visit, class VisitTarget>
bool walk(QWidget* window, Visit&& visit, VisitTarget&& visitTarget) {
  // With no window given and none active, only the delegates are asked.
  window = windowFor(window);
  if (window) {
    for (QObject* r = KResponderChain::firstResponder(window); r; r = KResponderChain::nextResponder(r))
      if (visit(r)) return true;
  }
  if (QObject* d = delegateObject().data())
    if (visit(d)) return true;
  // The locked pointer keeps the target alive while it is being visited.
  if (auto t = delegateTarget().lock())
    if (visitTarget(*t)) return true;
  return false;
}

}  // namespace

bool KResponderChain::respondsToAction(QObject* object, const QByteArray& selector) {
  if (!object) return false;
  // An object with this interface answers for itself; its invokable methods are then not looked up
  // by name.
  if (auto* t = dynamic_cast<KActionTarget*>(object)) return t->respondsToAction(selector);
  return methodFor(object, selector).isValid();
}

bool KResponderChain::performAction(QObject* object, const QByteArray& selector, QObject* sender) {
  if (!object) return false;
  if (auto* t = dynamic_cast<KActionTarget*>(object)) {
    if (!t->respondsToAction(selector)) return false;
    t->performAction(selector, sender);
    return true;
  }
  const QMetaMethod method = methodFor(object, selector);
  if (!method.isValid()) return false;
  // Decided by the method found, not by the colon, since "Rate:" may have fallen back to Rate().
  // The direct connection runs it before returning, so the sender need not outlive the call.
  if (method.parameterCount() == 1) return method.invoke(object, Qt::DirectConnection, Q_ARG(QObject*, sender));
  return method.invoke(object, Qt::DirectConnection);
}

void KResponderChain::setApplicationDelegate(QObject* delegate) { delegateObject() = delegate; }

// Only a weak reference is stored, so the caller must keep its own pointer for as long as the
// delegate should answer.
void KResponderChain::setApplicationDelegate(std::shared_ptr<KActionTarget> delegate) {
  delegateTarget() = delegate;
}

QWidget* KResponderChain::firstResponder(QWidget* window) {
  if (!window) return nullptr;
  window = window->window();
  // Qt remembers a window's focus widget while the window is inactive, so this works for
  // background windows too.
  QWidget* focus = window->focusWidget();
  return focus ? focus : window;
}

bool KResponderChain::makeFirstResponder(QWidget* window, QWidget* responder) {
  if (!window) return false;
  window = window->window();
  if (!responder || responder == window) {
    // With the focus cleared, firstResponder falls back to the window itself.
    if (QWidget* focus = window->focusWidget()) focus->clearFocus();
    return true;
  }
  if (responder->window() != window || !acceptsFirstResponder(responder)) return false;
  responder->setFocus(Qt::OtherFocusReason);
  return true;
}

bool KResponderChain::acceptsFirstResponder(const QWidget* view) { return view && view->focusPolicy() != Qt::NoFocus; }

void KResponderChain::setAcceptsFirstResponder(QWidget* view, bool accepts) {
  if (view) view->setFocusPolicy(accepts ? Qt::StrongFocus : Qt::NoFocus);
}

void KResponderChain::setNextKeyView(QWidget* view, QWidget* next) {
  if (view && next) QWidget::setTabOrder(view, next);
}

QWidget* KResponderChain::nextValidKeyView(QWidget* view) {
  if (!view) return nullptr;
  // The focus chain is a ring, so the loop ends on coming back to the start; null means no other
  // view qualifies. Visibility is tested relative to the window, which lets the search work before
  // the window is shown.
  for (QWidget* w = view->nextInFocusChain(); w && w != view; w = w->nextInFocusChain())
    if (w->window() == view->window() && acceptsFirstResponder(w) && w->isEnabled() && w->isVisibleTo(view->window()))
      return w;
  return nullptr;
}

QObject* KResponderChain::nextResponder(QObject* responder) {
  auto* w = qobject_cast<QWidget*>(responder);
  // A window ends the chain even when it has a parent, so an action from a dialog goes on to the
  // delegates and not to the window that owns the dialog.
  if (!w || w->isWindow()) return nullptr;
  return w->parentWidget();
}

bool KResponderChain::sendAction(const QByteArray& selector, QObject* target, QObject* sender, QWidget* window) {
  if (selector.isEmpty()) return false;
  // A given target that refuses ends the matter; the chain is not tried.
  if (target) return performAction(target, selector, sender);
  return walk(
      window, [&](QObject* o) { return performAction(o, selector, sender); },
      [&](KActionTarget& t) {
        if (!t.respondsToAction(selector)) return false;
        t.performAction(selector, sender);
        return true;
      });
}

// Uses the same walk and the same test as sendAction, but performs nothing.
bool KResponderChain::hasTargetForAction(const QByteArray& selector, QWidget* window) {
  if (selector.isEmpty()) return false;
  return walk(
      window, [&](QObject* o) { return respondsToAction(o, selector); },
      [&](KActionTarget& t) { return t.respondsToAction(selector); });
}

// The first object that responds ends the search whether or not it validates. If a focused view
// takes "Rate:" without being a validator the answer is null, even when the delegate could
// validate. The pointer returned does not keep its object alive.
KMenuValidator* KResponderChain::validatorForAction(const QByteArray& selector, QWidget* window) {
  KMenuValidator* found = nullptr;
  walk(
      window,
      [&](QObject* o) {
        if (!respondsToAction(o, selector)) return false;
        found = dynamic_cast<KMenuValidator*>(o);
        return true;
      },
      [&](KActionTarget& t) {
        if (!t.respondsToAction(selector)) return false;
        found = &t;
        return true;
      });
  return found;
}

// Each set clears the other kind of target, so at most one is held. A null target returns the
// reference to the chain.
void KTargetRef::set(QObject* target) {
  object_ = target;
  actionTarget_.reset();
  set_ = target != nullptr;
}

void KTargetRef::set(std::shared_ptr<KActionTarget> target) {
  actionTarget_ = target;
  object_ = nullptr;
  // Kept apart from the weak pointers so that send can tell a target that has gone from one that
  // was never set.
  set_ = target != nullptr;
}

bool KTargetRef::send(const QByteArray& selector, QObject* sender, QWidget* window) const {
  if (!set_) return KResponderChain::sendAction(selector, nullptr, sender, window);
  if (QObject* o = object_.data()) return KResponderChain::performAction(o, selector, sender);
  if (auto target = actionTarget_.lock()) {
    if (!target->respondsToAction(selector)) return false;
    target->performAction(selector, sender);
    return true;
  }
  return false;  // the target has gone: nobody else is meant to take it
}

}  // namespace skylark
