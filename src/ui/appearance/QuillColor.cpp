// Colour text forms and rounded paths.
#include "ui/appearance/QuillColor.h"

#include <QRandomGenerator>

#include <cmath>

#include "platform/ui/KColor.h"

namespace skylark::quill {

namespace {

// Turns colours into text or dictionaries and back, and builds rounded paths. Writers first
// convert to the colour model they print, and readers take text apart leniently, with a fallback
// for the wrong shape. The CSS pair does not carry opacity both ways: it is written but not read
// back. The path functions share one builder, which stores the line width in the path.
QString fractions(double a, double b, double c, double d) {
  return QString::asprintf("%f;%f;%f;%f", a, b, c, d);
}

// Leading digits with an optional sign, as C's integer reading takes them; anything else is 0.
int leadingInt(const QString& text) {
  const QString t = text.trimmed();
  int i = 0;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
  const int digits = i;
  while (i < t.size() && t[i].isDigit()) ++i;
  // A sign alone or no digit at all gives 0, while "12.7" gives 12 because reading stops at the
  // point.
  if (i == digits) return 0;
  bool ok = false;
  const qlonglong v = t.left(i).toLongLong(&ok);
  return ok ? int(std::clamp<qlonglong>(v, INT_MIN, INT_MAX)) : 0;
}

}  // namespace

QString RGBColorToString(const QColor& color) {
  const QColor c = color.toRgb();
  return fractions(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

QColor stringToRgbColor(const QString& text) {
  const QStringList parts = text.split(u';');
  // Only the number of parts is checked; a part that is not a number reads as 0.
  if (parts.size() != 4) return KColor::black();
  return KColor::deviceRGB(parts[0].toFloat(), parts[1].toFloat(), parts[2].toFloat(), parts[3].toFloat());
}

QString RGBColorToStringCss(const QColor& color) {
  const QColor c = color.toRgb();
  // Narrowing to float before rounding down lets a product a hair under a whole number settle on
  // it. A fraction of 0.5 gives 127.5 and so 127.
  auto byte = [](double v) { return std::floor(float(v * 255)); };
  return QString::asprintf("rgba(%.0f,%.0f,%.0f,%.1f)", byte(c.redF()), byte(c.greenF()), byte(c.blueF()), c.alphaF());
}

std::optional<QColor> colorFromRGBStringCss(const QString& text) {
  QString t = text;
  const qsizetype open = t.indexOf(u'(');
  // The name before the bracket is not looked at, and text without brackets passes through whole.
  if (open >= 0 && open < t.size() - 1) t = t.mid(open + 1);
  const qsizetype close = t.indexOf(u')');
  if (close >= 0) t = t.left(close);
  const QStringList parts = t.split(u',');
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  auto part = [&](int i) { return float(leadingInt(parts[i])) / 255.f; };
  return KColor::deviceRGB(part(0), part(1), part(2), 1);
}

QColor SwitchAlpha(const QColor& color, double alpha) { return KColor::withAlpha(color, float(alpha)); }

QString HSBColorToString(const QColor& color) {
  const QColor c = color.toHsv();
  // Qt reports a hue of -1 for greys, which is written as 0 here.
  return fractions(std::max(0.0f, c.hsvHueF()), c.hsvSaturationF(), c.valueF(), c.alphaF());
}

QColor colorFromHexRGB(const QString& text) {
  QString t = text;
  qsizetype i = 0;
  while (i < t.size() && t[i].isSpace()) ++i;
  t = t.mid(i);
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
  qsizetype n = 0;
  while (n < t.size() && std::isxdigit(t[n].toLatin1())) ++n;
  if (n == 0) return KColor::calibratedRGB(0, 0, 0, 1);
  // The scan keeps the low 32 bits of a longer number.
  const quint32 v = quint32(t.left(n).right(8).toULongLong(nullptr, 16));
  return KColor::calibratedRGB(float((v >> 16) & 0xff) / 255.f, float((v >> 8) & 0xff) / 255.f,
                               float(v & 0xff) / 255.f, 1);
}

QColor RandomColor() {
  auto* g = QRandomGenerator::global();
  // The bound is exclusive, so a component runs from 0 to 254/255.
  auto part = [g] { return float(g->bounded(255)) / 255.f; };
  return KColor::calibratedRGB(part(), part(), part(), 1);
}

QVariantMap exportRgbDictionary(const QColor& color) {
  const QColor c = color.toRgb();
  return {{QStringLiteral("red"), c.redF()},
          {QStringLiteral("green"), c.greenF()},
          {QStringLiteral("blue"), c.blueF()},
          {QStringLiteral("alpha"), c.alphaF()}};
}

QColor ImportRgbDictionary(const QVariantMap& d) {
  // The keys must match those written by exportRgbDictionary. An empty map gives 0 for the opacity
  // too, not an opaque black.
  auto part = [&](const char* key) { return d.value(QString::fromLatin1(key)).toFloat(); };
  return KColor::deviceRGB(part("red"), part("green"), part("blue"), part("alpha"));
}

KPath RoundedRectPathWithWidth(double radius, double lineWidth, const QRectF& rect) {
  KPath p = KPath::roundRect(rect, radius);
  p.setLineWidth(lineWidth);
  return p;
}

KPath DrawGradientRoundedRect(KCanvas& canvas, const std::vector<KGradientStop>& gradient, const QColor& stroke,
                              double radius, double lineWidth, const QRectF& rect) {
  KPath p = RoundedRectPathWithWidth(radius, lineWidth, rect);
  // Filled before stroking, so the gradient does not cover the inner half of the outline.
  canvas.drawGradient(p, gradient, 90);
  canvas.setStrokeColor(stroke);
  canvas.stroke(p);
  return p;
}

}  // namespace skylark::quill
