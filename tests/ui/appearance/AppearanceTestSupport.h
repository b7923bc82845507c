// Shared pieces of the appearance tests: a shown window with the pointer placed by the test, the
// manual clock with the animation driver, and drawing into images at a device-pixel ratio.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/ui/KAnimatorTestDriver.h"
#include "platform/ui/KTrackingArea.h"
#include "platform/ui/KView.h"
#include "platform/ui/ManualTime.h"
#include "platform/ui/QPainterCanvas.h"

namespace skylark::testing {

// A window for buttons under a pointer that only the test moves.
struct PointerWindow {
  QWidget window;
  QPoint pointer{-1000, -1000};

  PointerWindow() {
    window.setGeometry(100, 100, 400, 300);
    window.show();
    KTrackingArea::setPointerLocator([this] { return pointer; });
  }
  ~PointerWindow() { KTrackingArea::setPointerLocator({}); }

  // Moves the pointer to a point of the view and tells the view, as a real move would.
  void moveTo(QWidget* view, QPoint local) {
    pointer = view->mapToGlobal(local);
    QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(pointer), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
  }
  void leave(QWidget* view) { moveTo(view, QPoint(-50, -50)); }
};

struct Timed {
  ManualTime time;
  KAnimatorTestDriver driver{KScheduler::shared()};
};

// A view drawn into a transparent image of its size at the ratio.
inline QImage renderView(KView& view, double ratio, QColor background = Qt::transparent) {
  QImage img((view.bounds().size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  img.fill(background);
  QPainterCanvas canvas(img);
  view.drawInto(canvas, view.bounds());
  return img;
}

}  // namespace skylark::testing
