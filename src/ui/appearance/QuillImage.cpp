// Image helpers over QImage.
#include "ui/appearance/QuillImage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/ui/KColor.h"
#include "platform/ui/PlusDarker.h"

namespace skylark::quill {

namespace {

// Computes average colours, hashes and altered copies of images. The averages bring the image to
// 32-bit pixels with argb, walk it with columns and divide the sums by the pixel count, answering
// a clear colour when nothing was counted. The drawing helpers paint into a new transparent image
// and leave their input alone; Multiply is the exception and changes the image it is given.
QImage argb(const QImage& image) {
  if (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32) return image;
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Hue, saturation and brightness of 8-bit components, as fractions (hue 0 for greys).
void hsb(int r, int g, int b, double& h, double& s, double& v) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const int d = mx - mn;
  // Brightness is the largest component and saturation the spread relative to it; black is handled
  // apart to avoid dividing by 0.
  v = mx / 255.0;
  s = mx == 0 ? 0 : double(d) / mx;
  if (d == 0) {
    h = 0;
    return;
  }
  double hh;
  if (mx == r) hh = double(g - b) / d;
  else if (mx == g) hh = 2 + double(b - r) / d;
  else hh = 4 + double(r - g) / d;
  // The sector value becomes a fraction of the circle. Magenta (255, 0, 255) takes the red branch
  // with -1, gives -1/6 and wraps to 5/6.
  hh /= 6;
  h = hh < 0 ? hh + 1 : hh;
}

// Visits pixels column by column; the visitor answers false to stop.
template <class Visit>
void columns(const QImage& img, Visit&& visit) {
  const int w = img.width(), h = img.height();
  // Row pointers are gathered once because the walk goes down each column. The cast needs 32-bit
  // pixels, which argb provides.
  std::vector<const QRgb*> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = reinterpret_cast<const QRgb*>(img.constScanLine(y));
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (!visit(rows[y][x])) return;
}

}  // namespace

QString md5(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The hash covers the encoded PNG bytes, not the raw pixels. A null image cannot be saved, so it
  // hashes no data.
  image.save(&buffer, "PNG");
  return QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex());
}

QColor GetAverageColor(const QImage& image) {
  const QImage img = argb(image);
  double r = 0, g = 0, b = 0;
  qint64 n = 0;
  columns(img, [&](QRgb p) {
    // Each pixel weighs the same whatever its opacity, so transparent ones count as well.
    r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
    return true;
  });
  if (n == 0) return KColor::clear();
  return KColor::deviceRGB(float(r / n / 255), float(g / n / 255), float(b / n / 255), 1);
}

QList<QColor> GetArrayOfAverageColor(const QImage& image) {
  const QColor c = GetAverageColor(image);
  return {KColor::withAlpha(c, 0.2f), KColor::withAlpha(c, 0.8f), KColor::withAlpha(c, 1.f)};
}

QColor GetAverageHSBColor(const QImage& image) {
  const QImage img = argb(image);
  double hs = 0, ss = 0, vs = 0;
  qint64 n = 0;
  columns(img, [&](QRgb p) {
    double h, s, v;
    hsb(qRed(p), qGreen(p), qBlue(p), h, s, v);
    hs += h, ss += s, vs += v, ++n;
    return true;
  });
  if (n == 0) return KColor::clear();
  return KColor::deviceHSB(float(hs / n), float(ss / n), float(vs / n), 1);
}

QColor GetAverageHSBColorTolm(const QImage& image) {
  const QImage img = argb(image);
  double hs = 0, ss = 0, vs = 0;
  qint64 n = 0;
  columns(img, [&](QRgb p) {
    // Fully transparent pixels are skipped and do not use up the cap.
    if (qAlpha(p) == 0) return true;
    double h, s, v;
    hsb(qRed(p), qGreen(p), qBlue(p), h, s, v);
    hs += h, ss += s, vs += v;
    // The pixel is added before the test, so the one that reaches the cap still counts. As the
    // walk goes by columns, a large image is judged by its left part.
    return ++n < kTolmPixelCap;
  });
  if (n == 0) return KColor::clear();
  double v = vs / n;
  // Lifts dark averages into the upper half: 0.3 becomes 0.8, while 0.5 stays.
  if (v < 0.5) v += 0.5;
  return KColor::deviceHSB(float(hs / n), float(ss / n), float(std::min(v, 1.0)), 1);
}

QImage& Multiply(QImage& image, const QImage& over) {
  if (image.isNull() || over.isNull()) return image;
  // The compositing writes straight into the image, so a format it cannot write is converted
  // first, which changes the caller's image format.
  if (!plusdarker::writable(image.format())) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage layer = over.size() == image.size()
                           ? over.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           : over.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  plusdarker::compositeLayer(layer, QPoint(0, 0), image, image.rect());
  return image;
}

QImage dimmedImage(const QImage& image, double alpha, QSizeF size) {
  const double u = size.width() / 10, v = size.height() / 10;
  QImage out(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.save();
  QPainterPath clip;
  // Three quarters of the size, centred: a 40 by 40 copy clips to a 30 by 30 circle at (5, 5).
  clip.addEllipse(QRectF(1.25 * u, 1.25 * v, 7.5 * u, 7.5 * v));
  p.setClipPath(clip);
  p.setOpacity(alpha);
  // The square of the width, whatever the height (the round copies are square).
  p.drawImage(QRectF(0, 0, size.width(), size.width()), image);
  // Drops the clip and the opacity, so the ring is drawn whole and at full strength.
  p.restore();
  const QRectF ring(1.28f * u, 1.28f * v, 7.5 * u, 7.5 * v);
  p.setPen(QPen(QColor(128, 128, 128), 1.5));
  p.drawEllipse(ring);
  // The thinner white line lies over the grey one, leaving a grey rim of 0.25 on either side.
  p.setPen(QPen(Qt::white, 1));
  p.drawEllipse(ring);
  return out;
}

QImage imageRotatedByDegrees(const QImage& image, double degrees) {
  QTransform t;
  t.rotate(degrees);
  const QRectF bounds = t.mapRect(QRectF(QPointF(0, 0), QSizeF(image.size())));
  // The small allowance keeps rounding noise from adding a pixel: a width of 50.0000001 stays 50,
  // while 100 by 50 turned by 45 degrees needs 106.07 and gets 107.
  QImage out(QSize(int(std::ceil(bounds.width() - 1e-6)), int(std::ceil(bounds.height() - 1e-6))),
             QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Read from the last call back: the image's centre moves to the origin, is rotated there, then
  // moves to the centre of the output.
  p.translate(out.width() / 2.0, out.height() / 2.0);
  p.rotate(degrees);
  p.translate(-image.width() / 2.0, -image.height() / 2.0);
  p.drawImage(QPointF(0, 0), image);
  return out;
}

QImage imageTintedWithColor(const QImage& image, const QColor& color) {
  if (!color.isValid() || image.isNull()) return image;
  // Components are not premultiplied in this format, so the tint works on the true colours and the
  // alpha can be kept as it is.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  const QColor c = color.toRgb();
  const double cr = c.redF(), cg = c.greenF(), cb = c.blueF();
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = line[x];
      // A monochrome of grey 0.75 at full intensity, then multiplied by the colour.
      const double lum = (0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p)) / 255.0 * 0.75;
      // A white pixel has lum 0.75; tinted with pure red it becomes (191, 0, 0).
      line[x] = qRgba(int(std::lround(lum * cr * 255)), int(std::lround(lum * cg * 255)),
                      int(std::lround(lum * cb * 255)), qAlpha(p));
    }
  }
  return out;
}

}  // namespace skylark::quill
