// Rounded avatar images.
#include "model/RoundedImage.h"

#include <QPainter>
#include <QPainterPath>

namespace skylark {

// Draws the source stretched over the whole square, so one that is not square loses its
// proportions, not its edges.
QImage RoundedImage(const QImage& source, int side, qreal radius) {
  QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
  // QImage starts with uninitialised pixels; the fill keeps those outside the clip clear.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
  painter.setClipPath(clip);
  painter.drawImage(QRectF(0, 0, side, side), source);
  painter.end();
  return out;
}

}  // namespace skylark
