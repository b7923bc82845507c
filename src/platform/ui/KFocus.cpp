#include "platform/ui/KFocus.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace skylark {

namespace {

// The web views whose page has an editable element focused (main thread only).
std::vector<QPointer<QWidget>>& editingViews() {
  static std::vector<QPointer<QWidget>> views;
  return views;
}

bool focusIsWebEditing(const QWidget* focus) {
  auto& views = editingViews();
  std::erase_if(views, [](const QPointer<QWidget>& v) { return v.isNull(); });
  for (const QPointer<QWidget>& view : views) {
    // The focus lands on the web view's internal focus proxy, a child of the view.
    for (const QWidget* w = focus; w; w = w->parentWidget())
      if (w == view.data()) return true;
  }
  return false;
}

}  // namespace

bool KFocus::acceptsTextInput(QObject* object) {
  if (!object) return false;
  QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly);
  QCoreApplication::sendEvent(object, &query);
  return query.value(Qt::ImEnabled).toBool() && !query.value(Qt::ImReadOnly).toBool();
}

bool KFocus::isTextInput() {
  QObject* focus = QGuiApplication::focusObject();
  if (!focus) return false;
  if (acceptsTextInput(focus)) return true;
  if (editingViews().empty()) return false;
  return focusIsWebEditing(QApplication::focusWidget());
}

bool KFocus::menuOrModalActive() { return QApplication::activePopupWidget() || QApplication::activeModalWidget(); }

bool KFocus::isInside(const QWidget* pane) {
  if (!pane) return false;
  for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (w == pane) return true;
    if (w->focusProxy() == pane) return true;
  }
  return false;
}

void KFocus::setWebEditing(QWidget* webView, bool editing) {
  if (!webView) return;
  auto& views = editingViews();
  std::erase_if(views, [webView](const QPointer<QWidget>& v) { return v.isNull() || v.data() == webView; });
  if (editing) views.emplace_back(webView);
}

bool KFocus::isWebEditing(const QWidget* webView) {
  return std::any_of(editingViews().begin(), editingViews().end(),
                     [webView](const QPointer<QWidget>& v) { return v.data() == webView; });
}

}  // namespace skylark
