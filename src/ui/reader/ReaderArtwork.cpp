/*
 * Draws the reader's glyphs with vector paths and hands each out as a KImage. Every picture goes
 * through paint, which sets up a transparent, antialiased canvas measured in points and runs a
 * drawing block on it. Fixed-colour pictures sit in function-level statics, while those that take
 * a colour go through cached. Both stores last for the life of the process, and the colour map has
 * no lock, so calls must stay on one thread.
 */
#include "ui/reader/ReaderArtwork.h"

#include <QPainter>
#include <QHash>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace skylark::artwork {

namespace {
// Pictures are drawn at twice their size in points, for sharp edges on dense screens.
constexpr double kScale = 2;

// One picture per name and colour, drawn at first use (main thread).
KImage cached(const QString& name, const QColor& color, const std::function<KImage()>& make) {
  static QHash<QString, KImage> images;
  // HexArgb keeps the alpha, so two opacities of one colour get separate pictures. The size is not
  // in the key, so a name must stand for one drawing at one size.
  const QString key = name + QLatin1Char('/') + color.name(QColor::HexArgb);
  auto it = images.find(key);
  if (it == images.end()) it = images.insert(key, make());
  return *it;
}

KImage paint(QSizeF size, const std::function<void(QPainter&)>& draw) {
  QImage image((size * kScale).toSize(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so without this fill stray colours would show around
  // the strokes.
  image.fill(Qt::transparent);
  // Set before the painter opens, so drawing blocks work in points: a 17 x 16 picture has 34 x 32
  // pixels but is still drawn in 17 x 16 coordinates.
  image.setDevicePixelRatio(kScale);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  p.end();
  return KImage(image);
}

// The head's tip is at (x, y + 6) and the curved shaft starts there as a second subpath. Both are
// open lines, meant to be stroked, not filled.
QPainterPath arrowLeft(double x, double y) {
  QPainterPath path;
  path.moveTo(x + 5, y + 2);
  path.lineTo(x, y + 6);
  path.lineTo(x + 5, y + 10);
  path.moveTo(x, y + 6);
  path.cubicTo(x + 8, y + 6, x + 13, y + 7, x + 14, y + 13);
  return path;
}
}  // namespace

KImage attachmentMark() {
  static const KImage image = paint(QSizeF(17, 16), [](QPainter& p) {
    p.setPen(QPen(QColor(120, 128, 138), 1.4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath clip;
    clip.moveTo(11, 5);
    clip.lineTo(6, 10.5);
    clip.cubicTo(5, 11.7, 6.6, 13.2, 7.7, 12);
    clip.lineTo(13, 6.3);
    clip.cubicTo(15, 4, 11.8, 0.8, 9.8, 3);
    clip.lineTo(4.3, 9);
    clip.cubicTo(1.5, 12, 5.7, 16.2, 8.6, 13.2);
    clip.lineTo(13.2, 8.4);
    p.drawPath(clip);
  });
  return image;
}

QPainterPath starPath() {
  QPainterPath path;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 ? 3.6 : 8;
    // Starts straight up, as y grows downwards, and turns 36 degrees a step: i = 0 gives the outer
    // point (9, 1.5), i = 1 an inner one near (11.1, 6.6).
    const double a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(9 + r * std::cos(a), 9.5 + r * std::sin(a));
    if (i == 0) path.moveTo(pt);
    else path.lineTo(pt);
  }
  path.closeSubpath();
  return path;
}

KImage star(bool filled) {
  static const KImage on = paint(QSizeF(18, 18), [](QPainter& p) { p.fillPath(starPath(), QColor(247, 181, 41)); });
  static const KImage off =
      paint(QSizeF(18, 18), [](QPainter& p) { p.strokePath(starPath(), QPen(QColor(150, 158, 168), 1.1)); });
  return filled ? on : off;
}

KImage reply(const QColor& color) {
  return cached(QStringLiteral("reply"), color, [color] { return paint(QSizeF(20, 20), [color](QPainter& p) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrowLeft(3, 3));
  }); });
}

KImage replyAll(const QColor& color) {
  return cached(QStringLiteral("replyAll"), color, [color] { return paint(QSizeF(34, 20), [color](QPainter& p) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrowLeft(10, 3));
    QPainterPath second;
    // A bare second head, its tip at x = 6, four points left of the full arrow's tip at x = 10 and
    // level with it.
    second.moveTo(11, 5);
    second.lineTo(6, 9);
    second.lineTo(11, 13);
    p.drawPath(second);
  }); });
}

KImage forward(const QColor& color) {
  return cached(QStringLiteral("forward"), color, [color] { return paint(QSizeF(20, 20), [color](QPainter& p) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Mirrors the reply arrow: x becomes 20 - x, so the tip moves from 3 to 17. The translation
    // must come before the scale, or the arrow would land outside the picture.
    p.translate(20, 0);
    p.scale(-1, 1);
    p.drawPath(arrowLeft(3, 3));
  }); });
}

KImage plus(const QColor& color) {
  return cached(QStringLiteral("plus"), color, [color] { return paint(QSizeF(30, 30), [color](QPainter& p) {
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(15, 14), 8, 8);
    p.drawLine(QPointF(15, 10), QPointF(15, 18));
    p.drawLine(QPointF(11, 14), QPointF(19, 14));
  }); });
}

KImage emblem() {
  static const KImage image = paint(QSizeF(220, 220), [](QPainter& p) {
    // An open envelope in thin outline.
    p.setPen(QPen(QColor(60, 70, 85), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF body(30, 70, 160, 110);
    p.drawRoundedRect(body, 10, 10);
    QPainterPath flap;
    flap.moveTo(34, 76);
    flap.lineTo(110, 135);
    flap.lineTo(186, 76);
    p.drawPath(flap);
    QPainterPath lower;
    // The lower folds stop at y = 121, where the flap's edges pass x = 92 and x = 128, so the
    // lines meet without crossing the flap.
    lower.moveTo(36, 174);
    lower.lineTo(92, 121);
    lower.moveTo(184, 174);
    lower.lineTo(128, 121);
    p.drawPath(lower);
  });
  return image;
}

}  // namespace skylark::artwork
