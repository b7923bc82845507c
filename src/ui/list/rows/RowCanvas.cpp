// The per-row image.
#include "ui/list/rows/RowCanvas.h"

#include <cmath>

#include "platform/ui/QPainterCanvas.h"

namespace skylark {

// Keeps the last painted row image and runs the painter again only when the key changes, reusing
// the pixel buffer while its size and ratio still fit.
const KImage& RowCanvas::image(const RowImageKey& key, const Painter& paint) {
  if (valid_ && key == key_) return image_;
  // Rounded up so a partial pixel keeps its place: 301 points at ratio 1.5 give 452 pixels, not
  // 451.
  const QSize pixels(int(std::ceil(key.width * key.pixelRatio)), int(std::ceil(key.height * key.pixelRatio)));
  if (pixels_.size() != pixels || pixels_.devicePixelRatio() != key.pixelRatio) {
    pixels_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    pixels_.setDevicePixelRatio(key.pixelRatio);
  }
  image_ = KImage();  // the pixels are ours alone again: no copy on the fill
  pixels_.fill(Qt::transparent);
  {
    // The inner block destroys the canvas before the image is made from its pixels.
    QPainterCanvas canvas(pixels_, true);
    paint(canvas);
  }
  image_ = KImage(pixels_);
  image_.setSize(QSizeF(key.width, key.height));
  key_ = key;
  valid_ = true;
  ++draws_;
  return image_;
}

}  // namespace skylark
