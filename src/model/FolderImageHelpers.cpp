// The tint and scale operations of folder images.
#include "model/FolderImageHelpers.h"

#include <QPainter>

namespace skylark::folderimages {

namespace {
constexpr qreal kPixelRatio = 2.0;
}

QImage tinted(const QImage& image, const QColor& color) {
  if (image.isNull() || !color.isValid() || image.width() <= 0 || image.height() <= 0) return image;
  // The fill needs an alpha channel to keep the shape; painting on this copy leaves the caller's
  // image unchanged.
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  // The painter works in device-independent units: 40 pixels at ratio 2 are filled as 20.
  painter.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), color);
  painter.end();
  return out;
}

QImage scaled(const QImage& image, int points) {
  if (image.isNull() || points <= 0) return {};
  const int pixels = int(points * kPixelRatio);
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // Set before painting so that coordinates are points: 14 points cover 28 pixels.
  out.setDevicePixelRatio(kPixelRatio);
  // A new QImage holds uninitialised pixels.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, points, points), image);
  painter.end();
  return out;
}

QImage sized(const QImage& image, int points) {
  if (image.isNull() || points <= 0) return image;
  QImage out = image;
  // 40 pixels over 20 points give ratio 2; the height follows the same ratio, so only a square
  // image shows square.
  out.setDevicePixelRatio(qreal(image.width()) / points);
  return out;
}

}  // namespace skylark::folderimages
