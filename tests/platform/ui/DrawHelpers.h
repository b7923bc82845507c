// Drawing a block the way a flipped or unflipped view would, into an image, for pixel probes.
#pragma once

#include <QImage>

#include <functional>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KView.h"
#include "platform/ui/QPainterCanvas.h"

namespace skylark::testing {

// The plain KView serves as the flipped case, so only the other one needs a class.
class UnflippedTestView : public KView {
 public:
  using KView::KView;
  bool isFlipped() const override { return false; }
};

inline QImage drawInView(QSize size, bool flipped, const std::function<void(KCanvas&)>& draw,
                         QColor background = QColor(Qt::white), double ratio = 1) {
  // The size is in points, the image in pixels: 240 x 160 at ratio 2 makes 480 x 320.
  QImage img(size * ratio, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  img.fill(background);
  std::unique_ptr<KView> view = flipped ? std::make_unique<KView>(QRectF(QPointF(0, 0), QSizeF(size)))
                                        : std::make_unique<UnflippedTestView>(QRectF(QPointF(0, 0), QSizeF(size)));
  // Holds the caller's function by reference, which is enough because the view dies with this
  // call.
  view->setDrawingBlock([&](KView&, KCanvas& c, const QRectF&) { draw(c); });
  QPainterCanvas canvas(img);
  view->drawInto(canvas, view->bounds());
  return img;
}

// Takes pixels, not points: at ratio 2 the point (5, 5) is probed at (10, 10). fromRgba keeps the
// alpha that QColor(QRgb) drops.
inline QColor probe(const QImage& img, int x, int y) { return QColor::fromRgba(img.pixel(x, y)); }

}  // namespace skylark::testing
