// The focus tests.
#include "platform/ui/KFocus.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

namespace skylark {

namespace {

// Answers who should get the keyboard by asking Qt for the focus object, popup or modal widget at
// the moment of the call. The one thing remembered is the web view last reported as editable, held
// in a QPointer so that a destroyed view reads as null. setEditableWebFocus writes it, and
// isTextInput consults it before the input method query.
QPointer<QObject>& editableWebView() {
  static QPointer<QObject> view;
  return view;
}

bool inside(QObject* object, QObject* ancestor) {
  for (QObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

}  // namespace

bool KFocus::isTextInput() { return isTextInput(QGuiApplication::focusObject()); }

bool KFocus::isTextInput(QObject* focusObject) {
  if (!focusObject) return false;
  if (QObject* web = editableWebView().data(); web && inside(focusObject, web)) return true;
  if (auto* w = qobject_cast<QWidget*>(focusObject); w && !w->testAttribute(Qt::WA_InputMethodEnabled)) return false;
  QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly);
  QCoreApplication::sendEvent(focusObject, &query);
  // An object that leaves the query unanswered gives invalid values, which read as false, so it
  // counts as no text input.
  return query.value(Qt::ImEnabled).toBool() && !query.value(Qt::ImReadOnly).toBool();
}

bool KFocus::menuOrModalActive() { return QApplication::activePopupWidget() || QApplication::activeModalWidget(); }

bool KFocus::isInside(const QWidget* pane) {
  if (!pane) return false;
  for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
    if (w == pane || w->focusProxy() == pane) return true;
  return false;
}

bool KFocus::isStandardEditingKey(const QKeyEvent* event) {
  if (!event) return false;
  static const QKeySequence::StandardKey keys[] = {
      QKeySequence::Undo,       QKeySequence::Redo,          QKeySequence::Cut,
      QKeySequence::Copy,       QKeySequence::Paste,         QKeySequence::SelectAll,
      QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteCompleteLine,
  };
  for (QKeySequence::StandardKey k : keys)
    if (event->matches(k)) return true;
  return false;
}

// Leaving clears the slot only if this view still holds it: when focus moves from view A to view B
// and A's report arrives last, B stays recorded.
void KFocus::setEditableWebFocus(QObject* view, bool editable) {
  if (editable) editableWebView() = view;
  else if (editableWebView().data() == view) editableWebView() = nullptr;
}

}  // namespace skylark
