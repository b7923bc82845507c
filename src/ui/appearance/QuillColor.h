// Colour helpers: the text and dictionary forms of a colour and back, another opacity, and the
// rounded paths built on the kit's corner-masked rectangle.
#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KPath.h"

namespace skylark::quill {

// "r;g;b;a", fractions with six decimals.
QString RGBColorToString(const QColor& color);
// Black unless the text has exactly four parts.
QColor stringToRgbColor(const QString& text);
// "rgba(r,g,b,a)": components times 255 rounded down, the opacity with one decimal.
QString RGBColorToStringCss(const QColor& color);
// Reads "rgb(r, g, b)", "rgba(r,g,b,a)" or a bare "r,g,b": always opaque (a fourth part is
// accepted and ignored); nothing when there are not three or four parts.
std::optional<QColor> colorFromRGBStringCss(const QString& text);
// The colour's red, green and blue with the opacity.
QColor SwitchAlpha(const QColor& color, double alpha);
// "h;s;b;a", fractions with six decimals.
QString HSBColorToString(const QColor& color);
// Six hexadecimal digits RRGGBB without "#" (leading blanks and "0x" accepted); black when the
// text does not start with a hexadecimal number. A short number fills the low bytes: "FF" is blue.
QColor colorFromHexRGB(const QString& text);
QColor RandomColor();
// Keys "red", "green", "blue", "alpha" holding fractions; a missing key reads as 0.
QVariantMap exportRgbDictionary(const QColor& color);
QColor ImportRgbDictionary(const QVariantMap& dictionary);

// The rounded rectangle (corner mask 15) with the line width set on it.
KPath RoundedRectPathWithWidth(double radius, double lineWidth, const QRectF& rect);
// That path filled with the gradient at 90 degrees, then stroked in the colour; answers the path.
KPath DrawGradientRoundedRect(KCanvas& canvas, const std::vector<KGradientStop>& gradient, const QColor& stroke,
                              double radius, double lineWidth, const QRectF& rect);

}  // namespace skylark::quill
