// A picture scaled into a square with rounded corners: sender avatars in summaries and menus.
#pragma once

#include <QImage>

namespace skylark {

// A new side × side image of the source, clipped to corners of the radius (a radius of half the
// side or more gives a circle).
QImage RoundedImage(const QImage& source, int side, qreal radius);

}  // namespace skylark
