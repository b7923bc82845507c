// Pictures and colours inside account records: pictures travel as PNG data (TIFF and the other
// formats Qt reads are accepted), decoded only after their size was checked; colours travel as
// dictionaries of "red", "green", "blue" and "alpha".
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include "platform/foundation/ArchiveValue.h"

namespace skylark {

struct AccountPicture {
  static constexpr qint64 kMaxBytes = 8ll * 1024 * 1024;  // encoded
  static constexpr int kMaxSide = 4096;                    // pixels, either side
  // The picture, or a null image for data that is empty, too large (in bytes or in pixels, read
  // from the header before anything is decoded) or not a picture.
  static QImage decode(const QByteArray& data);
  static QByteArray encodePng(const QImage& image);  // empty for a null image

  static QVariantMap exportRgbDictionary(const QColor& color);
  // A colour from such a dictionary (missing keys read as 0); nothing for another kind of value.
  static std::optional<QColor> importRgbDictionary(const QVariant& value);
  // The same for a value read from a keyed archive (a dictionary, or an archived colour).
  static std::optional<QColor> colorFromArchive(const ArchiveValue& value);
  static ArchiveValue colorToArchive(const QColor& color);
  // The average hue, saturation and brightness of the picture's pixels, opaque.
  static QColor averageColor(const QImage& image);
};

}  // namespace skylark
