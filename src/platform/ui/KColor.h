// Colour constructors of the drawing kit: device and calibrated HSB, greys, RGB and CMYK, all
// turned into sRGB QColor, with the component rules every colour table relies on.
#pragma once

#include <QColor>

namespace skylark {

// This platform has no translucent window material, so the vibrancy preference stays off here.
inline constexpr bool kVibrancyAvailable = false;

class KColor {
 public:
  // Hue as a fraction of the circle (degrees / 360). Hues are wrapped into [0, 1) and the other
  // components clamped to [0, 1]: a palette entry with a negative hue still gives a real colour.
  static QColor deviceHSB(float hue, float saturation, float brightness, float alpha);
  static QColor calibratedHSB(float hue, float saturation, float brightness, float alpha);
  // The same with the hue in degrees, divided in single precision as the colour tables write it.
  static QColor hsbDegrees(float degrees, float saturation, float brightness, float alpha);
  static QColor calibratedHsbDegrees(float degrees, float saturation, float brightness, float alpha);

  static QColor deviceWhite(float white, float alpha);
  static QColor calibratedWhite(float white, float alpha);
  static QColor deviceRGB(float red, float green, float blue, float alpha);
  static QColor calibratedRGB(float red, float green, float blue, float alpha);
  static QColor deviceCMYK(float cyan, float magenta, float yellow, float black, float alpha);

  // The receiver's colour with another opacity.
  static QColor withAlpha(const QColor& color, float alpha);

  // System colours. The alternate selected-control colour is the palette's Highlight.
  static QColor black();
  static QColor white();
  static QColor lightGray();
  static QColor darkGray();
  static QColor clear();
  static QColor alternateSelectedControl();

  // "hsb(h,s,b,a)" with the hue in degrees: the form drawing logs use.
  static QString describe(const QColor& color);
};

}  // namespace skylark
