// Draws the core's small menu images (folder and colour-flag icons) into resources/images.
// Not part of the library: build and run it by hand when an image changes, then commit the PNGs:
//   g++ -std=c++20 -fPIC DrawCoreImages.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw &&
//   QT_QPA_PLATFORM=offscreen /tmp/draw images
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

// Paints a fixed set of icons and writes each as a PNG into the folder given as the first
// argument, or the current one. The main function walks a table that pairs a file name with a
// drawing function, and hands each function a new painter on a clear square image. Pen and brush
// settings therefore never pass from one icon to the next. Coordinates are pixels in that 32 by 32
// square, with y growing downwards.
constexpr int kSize = 32;  // drawn at twice the 16-point size the cache uses
const QColor kInk(0x4a, 0x4f, 0x57);

// A stroke is centred on its path, so half the width falls on each side: the default 2.4 reaches
// 1.2 pixels beyond the coordinates. Shapes near the border need that room.
QPen ink(qreal width = 2.4) { return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Ten corners, 36 degrees apart, alternate between the outer and inner radius. The start at -90
// degrees puts the first tip straight up, since y grows downwards.
QPolygonF star(QPointF c, qreal outer, qreal inner) {
  QPolygonF p;
  for (int i = 0; i < 10; ++i) {
    const qreal r = (i % 2) ? inner : outer;
    const qreal a = -M_PI / 2 + i * M_PI / 5;
    p << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
  }
  return p;
}

void inbox(QPainter& p) {
  p.setPen(ink());
  QPainterPath tray;
  tray.moveTo(4, 17);
  tray.lineTo(10, 17);
  tray.lineTo(12, 21);
  tray.lineTo(20, 21);
  tray.lineTo(22, 17);
  tray.lineTo(28, 17);
  p.drawPath(tray);
  // No brush is set, so only the outline is drawn and the tray line stays visible; its ends at x 4
  // and 28 meet the frame's sides.
  p.drawRoundedRect(QRectF(4, 8, 24, 18), 3, 3);
}

void starred(QPainter& p) {
  p.setPen(ink(2));
  p.setBrush(kInk);
  // The centre sits one pixel low because a five-pointed star reaches less far down than up: its
  // tips span y from 4 to about 27.5.
  p.drawPolygon(star(QPointF(16, 17), 13, 5.5));
}

void important(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPolygon(QPolygonF({QPointF(4, 8), QPointF(21, 8), QPointF(28, 16), QPointF(21, 24), QPointF(4, 24),
                           QPointF(11, 16)}));
}

void drafts(QPainter& p) {
  // A pencil lying from the lower left to the upper right, over a writing line.
  p.setPen(ink(2));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(QPolygonF({QPointF(7, 25), QPointF(8.5, 19.5), QPointF(22, 6), QPointF(26, 10), QPointF(12.5, 23.5)}));
  p.drawLine(QPointF(19, 9), QPointF(23, 13));
  // The brush is set only now, so the pencil's body stays an outline and just its tip is filled.
  p.setBrush(kInk);
  p.drawPolygon(QPolygonF({QPointF(7, 25), QPointF(7.8, 22), QPointF(10, 24.2)}));
  p.drawLine(QPointF(15, 28), QPointF(27, 28));
}

void sent(QPainter& p) {
  p.setPen(ink(2));
  p.setBrush(kInk);
  // The last corner lies inside the line from tail to wing, which cuts the notch of the paper
  // plane.
  p.drawPolygon(QPolygonF({QPointF(3, 15), QPointF(29, 5), QPointF(20, 28), QPointF(15, 18)}));
}

void spam(QPainter& p) {
  QPolygonF oct;
  for (int i = 0; i < 8; ++i) {
    // The offset of 22.5 degrees turns the octagon to stand on a flat side; its edges lie about 12
    // pixels from the centre, at 4 and 28.
    const qreal a = M_PI / 8 + i * M_PI / 4;
    oct << QPointF(16 + 13 * std::cos(a), 16 + 13 * std::sin(a));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x6b, 0x73, 0x7c));
  p.drawPolygon(oct);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(14.5, 8, 3, 11), 1.5, 1.5);
  p.drawEllipse(QPointF(16, 23), 1.8, 1.8);
}

void trash(QPainter& p) {
  p.setPen(ink());
  p.drawLine(QPointF(5, 9), QPointF(27, 9));
  p.drawLine(QPointF(12, 9), QPointF(13, 5));
  p.drawLine(QPointF(13, 5), QPointF(19, 5));
  p.drawLine(QPointF(19, 5), QPointF(20, 9));
  p.drawPolygon(QPolygonF({QPointF(8, 9), QPointF(10, 28), QPointF(22, 28), QPointF(24, 9)}));
  p.drawLine(QPointF(14, 14), QPointF(14, 23));
  p.drawLine(QPointF(18, 14), QPointF(18, 23));
}

void todo(QPainter& p) {
  p.setPen(ink());
  p.drawRoundedRect(QRectF(6, 6, 20, 20), 4, 4);
}

void memo(QPainter& p) {
  p.setPen(ink());
  p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(20, 4), QPointF(26, 10), QPointF(26, 28), QPointF(6, 28)}));
  p.drawLine(QPointF(10, 14), QPointF(22, 14));
  p.drawLine(QPointF(10, 19), QPointF(22, 19));
  p.drawLine(QPointF(10, 24), QPointF(18, 24));
}

void done(QPainter& p) {
  todo(p);
  p.setPen(ink(3));
  p.drawPolyline(QPolygonF({QPointF(10, 16), QPointF(14.5, 21), QPointF(23, 11)}));
}

void alls(QPainter& p) {
  p.setPen(ink());
  p.drawRoundedRect(QRectF(4, 7, 24, 6), 1.5, 1.5);
  p.drawRect(QRectF(6, 13, 20, 14));
  p.drawLine(QPointF(13, 18), QPointF(19, 18));
}

void flag(QPainter& p) {
  // Drawn solid: the cache tints every opaque pixel with the flag's colour.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  // The pole ends at x 9, where the cloth begins, so the two solid shapes join without a gap.
  p.drawRoundedRect(QRectF(6, 3, 3, 27), 1.5, 1.5);
  QPainterPath cloth;
  cloth.moveTo(9, 4);
  cloth.cubicTo(15, 1, 19, 8, 27, 5);
  cloth.lineTo(27, 19);
  // Runs the top edge's curve backwards, 14 pixels lower, so the cloth keeps the same height along
  // its wave.
  cloth.cubicTo(19, 22, 15, 15, 9, 18);
  cloth.closeSubpath();
  p.drawPath(cloth);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const std::pair<const char*, std::function<void(QPainter&)>> images[] = {
      {"b_inboxs", inbox},   {"b_starred", starred}, {"b_importanticons", important}, {"b_drafts", drafts},
      {"b_sent", sent},      {"b_spam_g", spam},     {"b_trash", trash},               {"m_todo_memo", todo},
      {"m_memo_memo", memo}, {"m_done_memo", done},  {"b_alls", alls},                 {"flags", flag},
  };
  for (const auto& [name, draw] : images) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this the background would be random.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting is finished before the image is saved.
    painter.end();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    // The folder is not created here. The first failed write ends the run with status 1, leaving
    // the images already written in place.
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
