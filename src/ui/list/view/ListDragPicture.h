// The picture of dragged messages: up to nine cards of the first row's picture, each 6 points
// right of and below the last, and a red badge with the number of messages when above one.
#pragma once

#include <QImage>

namespace skylark {

// `rowPicture` at its device-pixel ratio; `rows` the selected rows; `candy` draws the row picture
// alone without cards. The result is in points at the same ratio.
QImage dragPicture(const QImage& rowPicture, qint64 rows, qint64 badge, bool candy);

}  // namespace skylark
