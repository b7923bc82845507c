// Colour constructors of the drawing kit.
#include "platform/ui/KColor.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

#include "platform/ui/KNumberText.h"

namespace skylark {

namespace {

float clampUnit(float v) {
  if (std::isnan(v)) return 0.f;
  return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}

float wrapHue(float h) {
  if (!std::isfinite(h)) return 0.f;
  float w = h - std::floor(h);
  return w >= 1.f ? 0.f : w;  // floor can leave exactly 1 for tiny negative hues
}

}  // namespace

// Device and calibrated spaces both end in sRGB: the screens this runs on are managed as sRGB.
QColor KColor::deviceHSB(float hue, float saturation, float brightness, float alpha) {
  return QColor::fromHsvF(wrapHue(hue), clampUnit(saturation), clampUnit(brightness), clampUnit(alpha)).toRgb();
}

QColor KColor::calibratedHSB(float hue, float saturation, float brightness, float alpha) {
  return deviceHSB(hue, saturation, brightness, alpha);
}

QColor KColor::hsbDegrees(float degrees, float saturation, float brightness, float alpha) {
  return deviceHSB(degrees / 360.f, saturation, brightness, alpha);
}

QColor KColor::calibratedHsbDegrees(float degrees, float saturation, float brightness, float alpha) {
  return calibratedHSB(degrees / 360.f, saturation, brightness, alpha);
}

QColor KColor::deviceWhite(float white, float alpha) {
  const float w = clampUnit(white);
  return QColor::fromRgbF(w, w, w, clampUnit(alpha));
}

QColor KColor::calibratedWhite(float white, float alpha) { return deviceWhite(white, alpha); }

QColor KColor::deviceRGB(float red, float green, float blue, float alpha) {
  return QColor::fromRgbF(clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha));
}

QColor KColor::calibratedRGB(float red, float green, float blue, float alpha) {
  return deviceRGB(red, green, blue, alpha);
}

QColor KColor::deviceCMYK(float cyan, float magenta, float yellow, float black, float alpha) {
  return QColor::fromCmykF(clampUnit(cyan), clampUnit(magenta), clampUnit(yellow), clampUnit(black), clampUnit(alpha))
      .toRgb();
}

QColor KColor::withAlpha(const QColor& color, float alpha) {
  QColor c = color.toRgb();
  c.setAlphaF(clampUnit(alpha));
  return c;
}

QColor KColor::black() { return QColor::fromRgbF(0, 0, 0, 1); }
QColor KColor::white() { return QColor::fromRgbF(1, 1, 1, 1); }
QColor KColor::lightGray() { return deviceWhite(2.f / 3.f, 1.f); }
QColor KColor::darkGray() { return deviceWhite(1.f / 3.f, 1.f); }
QColor KColor::clear() { return QColor::fromRgbF(0, 0, 0, 0); }

QColor KColor::alternateSelectedControl() {
  if (qGuiApp) return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight).toRgb();
  return QColor(48, 140, 198);  // the stock palette's highlight, for callers without an application
}

QString KColor::describe(const QColor& color) {
  const QColor c = color.toHsv();
  // Read back from 16-bit RGB, a weakly saturated hue is only good to about a tenth of a degree.
  const double hue = c.hsvHueF() < 0 ? 0.0 : std::round(c.hsvHueF() * 3600.0) / 10.0;
  return QStringLiteral("hsb(%1,%2,%3,%4)")
      .arg(numberText(hue), numberText(c.hsvSaturationF()), numberText(c.valueF()), numberText(c.alphaF()));
}

}  // namespace skylark
