// Image views and the invalid-entry marker.
#include "platform/ui/KImageView.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"

namespace skylark {

KImageView::KImageView(const QRectF& frame, QWidget* parent) : KView(frame, parent) {}

void KImageView::setImage(const KImage& image) {
  image_ = image;
  update();
}

void KImageView::setImageScaling(KImageScaling scaling) {
  scaling_ = scaling;
  update();
}

void KImageView::setOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

KImage KImageView::invalidDataImage() {
  // Drawn once, on the first call, at two pixels per point; callers get handles on the same
  // pixels. The disc is inset by half a point, and the bar is centred on (7, 7) like the disc.
  static const KImage image = KImage::drawn(QSizeF(14, 14), 2.0, [](KCanvas& c) {
    c.setFillColor(QColor(0xd9, 0x30, 0x25));
    c.fill(KPath::oval(QRectF(0.5, 0.5, 13, 13)));
    c.setFillColor(QColor(Qt::white));
    c.fillRect(QRectF(3.5, 6, 7, 2));
  }, QStringLiteral("invalidData"));
  return image;
}

void KImageView::drawRect(KCanvas& canvas, const QRectF&) {
  if (image_.isNull()) return;
  QRectF dest = bounds();
  const QSizeF size = image_.size();
  // An image without a positive size skips this step, which avoids dividing by zero, and is
  // stretched over the bounds.
  if (scaling_ != KImageScaling::axesIndependently && size.width() > 0 && size.height() > 0) {
    double scale = std::min(dest.width() / size.width(), dest.height() / size.height());
    // An image of 14 by 14 in bounds of 28 by 28 gives 2, which proportionallyDown cuts to 1. One
    // of 200 by 200 in 100 by 50 keeps 0.25.
    if (scaling_ == KImageScaling::none || (scaling_ == KImageScaling::proportionallyDown && scale > 1)) scale = 1;
    const QSizeF s = size * scale;
    // Centres the result, with offsets counted from zero: the 50 by 50 result of the second case
    // lands at (25, 0).
    dest = QRectF(QPointF((dest.width() - s.width()) / 2, (dest.height() - s.height()) / 2), s);
  }
  canvas.drawImage(image_, dest, QRectF(), KCompositing::sourceOver, opacity_, true);
}

}  // namespace skylark
