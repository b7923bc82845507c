// Sniffing, the header's size check and the bounded decode of a picture.
#include "contacts/pictures/PictureDecoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

#include <mutex>

namespace skylark {

namespace {

bool startsWith(const QByteArray& b, const char* magic, qsizetype n, qsizetype at = 0) {
  return b.size() >= at + n && std::memcmp(b.constData() + at, magic, size_t(n)) == 0;
}

const char* formatName(PictureDecoder::Format f) {
  switch (f) {
    case PictureDecoder::Format::Png: return "png";
    case PictureDecoder::Format::Jpeg: return "jpeg";
    case PictureDecoder::Format::Gif: return "gif";
    case PictureDecoder::Format::Bmp: return "bmp";
    case PictureDecoder::Format::Webp: return "webp";
    case PictureDecoder::Format::Ico: return "ico";
    default: return "";
  }
}

Error failure(PictureDecoder::Code code, const QString& why) { return Error(PictureDecoder::kDomain, code, why); }

}  // namespace

PictureDecoder::Format PictureDecoder::sniff(const QByteArray& b) {
  if (startsWith(b, "\x89PNG\r\n\x1a\n", 8)) return Format::Png;
  if (startsWith(b, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
  if (startsWith(b, "GIF87a", 6) || startsWith(b, "GIF89a", 6)) return Format::Gif;
  if (startsWith(b, "BM", 2) && b.size() >= 26) return Format::Bmp;
  if (startsWith(b, "RIFF", 4) && startsWith(b, "WEBP", 4, 8)) return Format::Webp;
  if (startsWith(b, "\x00\x00\x01\x00", 4)) return Format::Ico;
  if (startsWith(b, "II*\x00", 4) || startsWith(b, "MM\x00*", 4)) return Format::Tiff;
  // Text whose first tag opens a document: an SVG (or HTML) whatever its name says.
  qsizetype i = startsWith(b, "\xEF\xBB\xBF", 3) ? 3 : 0;
  while (i < b.size() && i < 4096 && QChar::isSpace(uchar(b[i]))) ++i;
  if (i < b.size() && b[i] == '<') return Format::Svg;
  return Format::Unknown;
}

namespace {

// The bounded decode; with `fit` > 0 a larger picture is read straight at the size that fits a
// square of that side (a JPEG then decodes at a fraction of its pixels).
Error read(const QByteArray& bytes, QImage* out, const PictureDecoder::Limits& limits, int fit) {
  using Format = PictureDecoder::Format;
  if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
    return failure(PictureDecoder::MainThread, QStringLiteral("A picture is never decoded on the main thread."));
  // Qt's own cap on what one image may allocate, for the whole process, set once.
  static std::once_flag limitSet;
  std::call_once(limitSet, [] { QImageReader::setAllocationLimit(128); });
  if (bytes.isEmpty()) return failure(PictureDecoder::NotAPicture, QStringLiteral("The picture is empty."));
  if (bytes.size() > limits.maxBytes)
    return failure(PictureDecoder::TooLarge, QStringLiteral("The picture is larger than %1 MB.").arg(limits.maxBytes / (1024 * 1024)));
  const Format format = PictureDecoder::sniff(bytes);
  if (!PictureDecoder::isReadable(format)) return failure(PictureDecoder::NotAPicture, QStringLiteral("These bytes are not a picture this program reads."));
  // A file cut short is refused whole: the readers would fill the missing part with grey.
  if ((format == Format::Png && bytes.lastIndexOf("IEND") < 0) || (format == Format::Jpeg && bytes.lastIndexOf("\xFF\xD9") < 0))
    return failure(PictureDecoder::Unreadable, QStringLiteral("The picture is cut short."));
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, formatName(format));
  reader.setDecideFormatFromContent(false);
  // The announced size, read from the header alone, before any pixel.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return failure(PictureDecoder::Unreadable, QStringLiteral("The picture's header cannot be read."));
  if (size.width() > limits.maxSide || size.height() > limits.maxSide || qint64(size.width()) * size.height() > limits.maxPixels)
    return failure(PictureDecoder::TooLarge, QStringLiteral("The picture is too large (%1 × %2).").arg(size.width()).arg(size.height()));
  QSize wanted = size;
  if (fit > 0 && (size.width() > fit || size.height() > fit)) {
    wanted = size.scaled(fit, fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(wanted);
  }
  QImage image;
  if (!reader.read(&image) || image.isNull())
    return failure(PictureDecoder::Unreadable, QStringLiteral("The picture cannot be read: %1").arg(reader.errorString()));
  if (image.size() != wanted)
    return failure(PictureDecoder::Unreadable, QStringLiteral("The picture is not the size its header announced."));
  *out = std::move(image);
  return Error::none();
}

}  // namespace

Error PictureDecoder::decode(const QByteArray& bytes, QImage* out, const Limits& limits) { return read(bytes, out, limits, 0); }

Error PictureDecoder::decodeFitting(const QByteArray& bytes, int side, QImage* out, const Limits& limits) {
  return read(bytes, out, limits, qMax(1, side));
}

Error PictureDecoder::storable(const QByteArray& bytes, QByteArray* png, const Limits& limits) {
  QImage image;
  if (Error e = read(bytes, &image, limits, kStoredSide); !e.ok()) return e;
  if (image.width() > kStoredSide || image.height() > kStoredSide)
    image = image.scaled(kStoredSide, kStoredSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray written;
  QBuffer buffer(&written);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // zlib's fastest level: a 256-pixel picture is written in a fraction of the default's time and
  // comes out little larger.
  writer.setCompression(1);
  if (!writer.write(image)) return failure(Unreadable, QStringLiteral("The picture cannot be stored: %1").arg(writer.errorString()));
  *png = std::move(written);
  return Error::none();
}

}  // namespace skylark
