// The two image operations folder images use: a tinted copy (the shape stays, its colours become
// the tint) and a copy scaled to a size in points, drawn at twice that in pixels.
#pragma once

#include <QColor>
#include <QImage>

namespace skylark::folderimages {

// A copy filled with the colour in source-atop compositing; the image itself when the colour is
// invalid or the image empty.
QImage tinted(const QImage& image, const QColor& color);
// A new image of points × points (high-quality interpolation, full opacity, square corners).
QImage scaled(const QImage& image, int points);
// The same pixels shown at points × points (the display size only).
QImage sized(const QImage& image, int points);

}  // namespace skylark::folderimages
