// The Plug-ins pane.
#include "settings/prefs/PluginsPane.h"

#include <QResizeEvent>

namespace skylark {

// Hosts the widget that makeView returns as a child and keeps it filling the pane through every
// resize. Without a factory, or with a null result, the pane stays empty.
PluginsPane::PluginsPane(QSizeF size, const std::function<QWidget*()>& makeView)
    : FlippedView(QRectF(QPointF(0, 0), size)) {
  setAutoresizingMask(kViewNotSizable);
  view_ = makeView ? makeView() : nullptr;
  if (!view_) return;
  view_->setParent(this);
  view_->setGeometry(QRect(QPoint(0, 0), size.toSize()));
}

void PluginsPane::resizeEvent(QResizeEvent* event) {
  FlippedView::resizeEvent(event);
  if (view_) view_->setGeometry(QRect(QPoint(0, 0), event->size()));
}

}  // namespace skylark
