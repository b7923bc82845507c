// Size-checked picture decoding and the colour dictionaries of account records.
#include "accounts/AccountPicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace skylark {

// Turns untrimmed record values into pictures and colours and back, with each refusal expressed as
// an empty result rather than an error. Colour reading runs from colorFromArchive through
// importRgbDictionary, which clamps components with unit; writing mirrors it through
// exportRgbDictionary. All methods are static and share no state, so they can be called in any
// order.
QImage AccountPicture::decode(const QByteArray& data) {
  if (data.isEmpty() || data.size() > kMaxBytes) return {};
  QByteArray copy = data;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The limit is in megabytes: 4 * 4096 * 4096 bytes is 64 MB, plus 1 gives 65. It bounds the
  // decoder's own allocation, so a picture with more than four bytes a pixel can be refused even
  // within kMaxSide.
  reader.setAllocationLimit(int(4ll * kMaxSide * kMaxSide / (1024 * 1024)) + 1);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) return {};
  QImage image;
  if (!reader.read(&image)) return {};
  return image;
}

QByteArray AccountPicture::encodePng(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return {};
  return bytes;
}

QVariantMap AccountPicture::exportRgbDictionary(const QColor& color) {
  const QColor c = color.toRgb();
  return {{QStringLiteral("red"), c.redF()},
          {QStringLiteral("green"), c.greenF()},
          {QStringLiteral("blue"), c.blueF()},
          {QStringLiteral("alpha"), c.alphaF()}};
}

namespace {
double unit(const QVariant& v) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || !(d >= 0)) return 0;  // NaN and negatives read as 0
  return d > 1 ? 1 : d;
}
}  // namespace

std::optional<QColor> AccountPicture::importRgbDictionary(const QVariant& value) {
  // The type must match exactly, so a string or list gives nothing instead of converting to an
  // empty map, which would read as transparent black.
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap m = value.toMap();
  // Single precision, as the stored form has it.
  return QColor::fromRgbF(float(unit(m.value(QStringLiteral("red")))), float(unit(m.value(QStringLiteral("green")))),
                          float(unit(m.value(QStringLiteral("blue")))), float(unit(m.value(QStringLiteral("alpha")))));
}

std::optional<QColor> AccountPicture::colorFromArchive(const ArchiveValue& value) {
  if (value.type() == ArchiveValue::Type::Color) {
    const ArchiveColor c = value.toColor();
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
  }
  if (value.type() == ArchiveValue::Type::Dictionary) return importRgbDictionary(value.toVariant());
  return std::nullopt;
}

ArchiveValue AccountPicture::colorToArchive(const QColor& color) {
  return ArchiveValue::fromVariant(exportRgbDictionary(color));
}

QColor AccountPicture::averageColor(const QImage& image) {
  if (image.isNull()) return QColor::fromHsvF(0, 0, 0);
  // Scaling first fixes the work at 1024 samples whatever the picture's size.
  const QImage small = image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
  double h = 0, s = 0, v = 0;
  int n = 0;
  for (int y = 0; y < small.height(); ++y) {
    for (int x = 0; x < small.width(); ++x) {
      const QColor c = QColor::fromRgba(small.pixel(x, y)).toHsv();
      // Qt reports hue -1 for a grey pixel; raising it to 0 keeps greys from pulling the sum below
      // zero.
      h += std::max(0.0, double(c.hsvHueF()));
      s += c.hsvSaturationF();
      v += c.valueF();
      ++n;
    }
  }
  if (n == 0) return QColor::fromHsvF(0, 0, 0);
  return QColor::fromHsvF(float(h / n), float(s / n), float(v / n), 1.0f);
}

}  // namespace skylark
