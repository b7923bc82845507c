// Image handles and the copies the interface derives from them.
#include "platform/ui/KImage.h"

#include <cmath>

#include "platform/ui/KPath.h"
#include "platform/ui/QPainterCanvas.h"

namespace skylark {

// Wraps pixels in shared, constant data and derives new images by drawing into fresh ones, so a
// derived image never alters its source's pixels. Pixels are brought to premultiplied ARGB on the
// way in. cropped and scaledCopy go through drawn, while tinted paints over a copy. The size in
// points is kept beside the pixels, because rounding to whole pixels can make the two differ.
KImage::KImage(QImage pixels, QString name) {
  if (pixels.isNull()) return;
  if (pixels.format() != QImage::Format_ARGB32_Premultiplied) {
    const double dpr = pixels.devicePixelRatio();
    pixels = pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    pixels.setDevicePixelRatio(dpr);
  }
  // Must be read before the next line moves the pixels away.
  size_ = pixels.deviceIndependentSize();
  data_ = std::make_shared<const Data>(Data{std::move(pixels), std::move(name)});
}

const QString& KImage::name() const {
  static const QString none;
  return data_ ? data_->name : none;
}

const QImage& KImage::pixels() const {
  static const QImage none;
  return data_ ? data_->pixels : none;
}

QSizeF KImage::naturalSize() const { return data_ ? data_->pixels.deviceIndependentSize() : QSizeF(); }

// The pixel size rounds up: 10.5 x 20 points at ratio 1 make 11 x 20 pixels, and the handle still
// reports 10.5 x 20. An empty or NaN size, or a side above 16384 pixels, gives a null image.
KImage KImage::drawn(QSizeF size, double pixelRatio, const std::function<void(KCanvas&)>& draw, QString name) {
  if (!(size.width() > 0 && size.height() > 0) || !(pixelRatio > 0)) return {};
  const QSize px(std::max(1, int(std::ceil(size.width() * pixelRatio))), std::max(1, int(std::ceil(size.height() * pixelRatio))));
  if (px.width() > 16384 || px.height() > 16384) return {};
  QImage img(px, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(pixelRatio);
  // A new QImage holds undefined pixels until it is filled.
  img.fill(Qt::transparent);
  {
    // An image's own drawing space has y upwards, as every image of the interface is made.
    QPainterCanvas canvas(img, false);
    draw(canvas);
  }
  KImage out(std::move(img), std::move(name));
  out.size_ = size;
  return out;
}

KImage KImage::tinted(const QColor& color) const {
  if (isNull()) return *this;
  KImage copy(pixels().copy(), name());
  copy.size_ = size_;
  copy.flipped_ = flipped_;
  if (!color.isValid()) return copy;
  QImage img = copy.data_->pixels;
  {
    QPainter p(&img);
    // SourceAtop keeps the alpha of the image, so transparent parts stay transparent and the
    // colour takes the image's shape.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(QRectF(QPointF(0, 0), img.deviceIndependentSize()), color);
  }
  KImage out(std::move(img), name());
  out.size_ = size_;
  out.flipped_ = flipped_;
  return out;
}

// An empty rectangle gives back the image itself, whole and without alpha applied.
KImage KImage::cropped(const QRectF& rect, double alpha) const {
  if (isNull() || rect.width() <= 0 || rect.height() <= 0) return *this;
  const KImage& src = *this;
  return drawn(rect.size(), pixels().devicePixelRatio(), [&](KCanvas& c) {
    c.drawImage(src, QRectF(QPointF(0, 0), rect.size()), rect, KCompositing::sourceOver, alpha, false);
  });
}

KImage KImage::scaledCopy(QSizeF size, double alpha, bool hiRez, double cornerRadius, bool flip) {
  if (cornerRadius > 0) {
    const KPath clipPath = KPath::roundRect(QRectF(QPointF(0, 0), size), cornerRadius);
    return scaledCopy(size, alpha, hiRez, &clipPath, flip);
  }
  return scaledCopy(size, alpha, hiRez, static_cast<const KPath*>(nullptr), flip);
}

KImage KImage::scaledCopy(QSizeF size, double alpha, bool hiRez, const KPath* clip, bool flip) {
  if (isNull()) return {};
  flipped_ = flip;  // the handle keeps the setting, as the scaler leaves it on its receiver
  const KImage self = *this;
  // A ratio below 1 is raised to 1, while 2 stays 2.
  const double ratio = std::max(1.0, pixels().devicePixelRatio());
  return drawn(size, ratio, [&](KCanvas& c) {
    // The cast holds because drawn hands its callback a QPainterCanvas.
    auto& pc = static_cast<QPainterCanvas&>(c);
    pc.painter().setRenderHint(QPainter::SmoothPixmapTransform, hiRez);
    if (clip) c.clip(*clip);
    c.drawImage(self, QRectF(QPointF(0, 0), size), QRectF(), KCompositing::sourceOver, alpha, false);
  });
}

void drawImageMark(KCanvas& canvas, const KImage& image, const QRectF& dest, bool respectFlipped) {
  if (image.isNull()) return;
  canvas.drawImage(image, dest, QRectF(QPointF(0, 0), image.size()), KCompositing::sourceOver, 1.0, respectFlipped);
}

}  // namespace skylark
