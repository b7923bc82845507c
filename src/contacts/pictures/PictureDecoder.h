// The one way from a picture's bytes (a file the user chose, a contact's photo, a download) to an
// image: the format is told by its first bytes, never by a name or a header a server sent; only
// raster formats of our choosing are read (never SVG, never TIFF); the size the header announces
// is checked before a pixel is decoded, against caps on bytes, sides and pixels. Workers only:
// a decode asked for on the main thread is refused.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QImage>

namespace skylark {

// The caps a decode keeps: the body's bytes, each side and the pixels its header announces.
struct PictureLimits {
  qint64 maxBytes = 8ll * 1024 * 1024;
  int maxSide = 4096;
  qint64 maxPixels = 16ll * 1024 * 1024;
};

class PictureDecoder {
 public:
  enum class Format { Unknown, Png, Jpeg, Gif, Bmp, Webp, Ico, Tiff, Svg };
  using Limits = PictureLimits;
  static constexpr int kStoredSide = 256;  // a stored picture is a PNG of at most this many pixels a side
  static inline const QString kDomain = QStringLiteral("PictureDecoder");
  enum Code { NotAPicture = 1, TooLarge = 2, Unreadable = 3, MainThread = 4 };

  // What the bytes are, by their magic numbers (SVG by its text's first tag).
  static Format sniff(const QByteArray& bytes);
  static bool isReadable(Format f) { return f != Format::Unknown && f != Format::Tiff && f != Format::Svg; }

  // The image of the bytes, or why there is none; `out` is untouched on an error.
  [[nodiscard]] static Error decode(const QByteArray& bytes, QImage* out, const Limits& limits);
  [[nodiscard]] static Error decode(const QByteArray& bytes, QImage* out) { return decode(bytes, out, Limits{}); }
  // As decode, fitted into a square of `side` pixels: a larger picture is read straight at the
  // size that fits (a JPEG then decodes only a fraction of its pixels), a smaller one as it is.
  [[nodiscard]] static Error decodeFitting(const QByteArray& bytes, int side, QImage* out, const Limits& limits);
  // The bytes as a stored picture: decoded as above, scaled to fit kStoredSide, written as PNG.
  [[nodiscard]] static Error storable(const QByteArray& bytes, QByteArray* png, const Limits& limits = Limits{});
};

}  // namespace skylark
