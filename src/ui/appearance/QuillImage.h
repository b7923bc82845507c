// Image helpers: a digest, average colours, the plus-darker multiply, a round dimmed copy, a
// rotated copy and the monochrome tint. Cropping, scaling and the icon tint are the kit's KImage.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

namespace skylark::quill {

// The MD5 of the image's PNG encoding, 32 lower-case hexadecimal digits (PNG stands for the
// platform's TIFF data: the same pixels always give the same digest).
QString md5(const QImage& image);

// Averages read every pixel column by column (x outer, y inner).
QColor GetAverageColor(const QImage& image);  // mean red, green, blue; opaque
QList<QColor> GetArrayOfAverageColor(const QImage& image);  // that mean at opacities 0.2, 0.8, 1
QColor GetAverageHSBColor(const QImage& image);  // mean hue, saturation, brightness; opaque
// The account colour of a profile picture: the mean hue, saturation and brightness of the first
// 320,000 pixels that are not fully transparent, taken column by column; a mean brightness
// below 0.5 is lifted by 0.5. An image with no such pixel gives the transparent colour.
QColor GetAverageHSBColorTolm(const QImage& image);
inline constexpr int kTolmPixelCap = 320000;

// Draws `over` across the whole of `image` with plus-darker at opacity 1; answers the image.
QImage& Multiply(QImage& image, const QImage& over);
// A round copy of width x height: the picture clipped to an oval, with a grey and a white ring.
QImage dimmedImage(const QImage& image, double alpha, QSizeF size);
// A copy turned about its centre in an image just large enough to hold it.
QImage imageRotatedByDegrees(const QImage& image, double degrees);
// Greys the image by its luminance and multiplies by the colour, keeping its alpha; the image
// itself for an invalid colour or an empty image.
QImage imageTintedWithColor(const QImage& image, const QColor& color);

}  // namespace skylark::quill
