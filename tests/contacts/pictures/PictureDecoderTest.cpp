// The one picture decoder against hostile bytes: a decompression bomb, a file cut short, SVG and
// TIFF whatever their names, a body past the cap, and the main thread.
#include "contacts/pictures/PictureDecoder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

#include <thread>

namespace skylark {
namespace {

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, format).write(image);
  return bytes;
}

// A single flat colour, so the middle pixel can still be compared after scaling and lossy
// compression.
QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  return image;
}

quint32 crc32(const char* data, qsizetype n) {
  quint32 c = 0xFFFFFFFFu;
  for (qsizetype i = 0; i < n; ++i) {
    c ^= uchar(data[i]);
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A real 1 × 1 PNG whose header then announces 30,000 × 30,000 pixels (its checksum made good).
QByteArray bomb() {
  QByteArray png = encoded(picture(1, 1), "png");
  // Points at the chunk's type. The width follows at +4 and the height at +8, and the 13 data
  // bytes end at +17, where the checksum lies.
  const qsizetype ihdr = png.indexOf("IHDR");
  auto put = [&](qsizetype at, quint32 v) {
    // Writes the high byte first, as PNG stores numbers: 30000 becomes 00 00 75 30.
    for (int i = 0; i < 4; ++i) png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
  };
  put(ihdr + 4, 30000);
  put(ihdr + 8, 30000);
  // Has to come last, since the checksum covers the 4 type bytes and the 13 data bytes, sizes
  // included. With a stale checksum the file could be refused for that and not for its size.
  put(ihdr + 17, crc32(png.constData() + ihdr, 17));
  return png;
}

Error decodeOnAWorker(const QByteArray& bytes, QImage* out, const PictureDecoder::Limits& limits = {}) {
  Error e;
  // Decoding is refused on the main thread, so it gets a thread of its own. The join in the same
  // statement keeps the captured references valid.
  std::thread([&] { e = PictureDecoder::decode(bytes, out, limits); }).join();
  return e;
}

TEST(PictureDecoder, HostileBytesAreRefusedWithAReason) {
  const QByteArray jpeg = encoded(picture(64, 64), "jpeg");
  const struct {
    const char* what;
    QByteArray bytes;
    int code;
  } cases[] = {
      {"a small PNG", encoded(picture(16, 8), "png"), 0},
      {"a whole JPEG", jpeg, 0},
      {"a decompression bomb", bomb(), PictureDecoder::TooLarge},
      {"a JPEG cut in half", jpeg.left(jpeg.size() / 2), PictureDecoder::Unreadable},
      {"SVG bytes named .png", QByteArray("  <svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"), PictureDecoder::NotAPicture},
      {"a TIFF", QByteArray("II*\x00\x08\x00\x00\x00", 8) + QByteArray(64, '\0'), PictureDecoder::NotAPicture},
      {"a 20 MB body", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(20 * 1024 * 1024, 'x'), PictureDecoder::TooLarge},
      {"nothing", QByteArray(), PictureDecoder::NotAPicture},
      {"random bytes", QByteArray(300, '\x7f'), PictureDecoder::NotAPicture},
  };
  for (const auto& c : cases) {
    QImage out;
    const Error e = decodeOnAWorker(c.bytes, &out);
    EXPECT_EQ(e.code, c.code) << c.what << ": " << e.description.toStdString();
    // The picture must be null exactly when an error is reported, so no half-read image is handed
    // out with a refusal.
    EXPECT_EQ(out.isNull(), c.code != 0) << c.what;
    if (c.code != 0) EXPECT_FALSE(e.description.isEmpty()) << c.what;
  }
}

TEST(PictureDecoder, TheFormatIsTheBytesNotTheName) {
  EXPECT_EQ(PictureDecoder::sniff(encoded(picture(2, 2), "png")), PictureDecoder::Format::Png);
  EXPECT_EQ(PictureDecoder::sniff(encoded(picture(2, 2), "jpeg")), PictureDecoder::Format::Jpeg);
  EXPECT_EQ(PictureDecoder::sniff(encoded(picture(2, 2), "bmp")), PictureDecoder::Format::Bmp);
  // A byte order mark and an XML declaration stand before the svg tag, so recognition has to look
  // past both.
  EXPECT_EQ(PictureDecoder::sniff(QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?><svg/>")), PictureDecoder::Format::Svg);
  // The length is given because the bytes contain a zero, at which a plain C string would end
  // after "MM".
  EXPECT_EQ(PictureDecoder::sniff(QByteArray("MM\x00*", 4)), PictureDecoder::Format::Tiff);
  EXPECT_FALSE(PictureDecoder::isReadable(PictureDecoder::Format::Svg));
  EXPECT_FALSE(PictureDecoder::isReadable(PictureDecoder::Format::Tiff));
}

// Large pictures are read straight at the stored size; their colours come through, a small one
// keeps its size.
TEST(PictureDecoder, AStoredPictureIsAPngOfAtMost256Pixels) {
  struct Case {
    QSize size;
    const char* format;
    QSize stored;
  };
  // The longer side is brought to 256 and the other follows: 600 × 1800 gives 600 · 256 / 1800 =
  // 85.3, stored as 85. The 100 × 50 picture is under the limit and is not enlarged.
  for (const Case& c : {Case{{1024, 512}, "jpeg", {256, 128}}, Case{{600, 1800}, "jpeg", {85, 256}},
                        Case{{1024, 512}, "png", {256, 128}}, Case{{100, 50}, "jpeg", {100, 50}}}) {
    QByteArray png;
    Error e;
    std::thread([&] { e = PictureDecoder::storable(encoded(picture(c.size.width(), c.size.height()), c.format), &png); }).join();
    ASSERT_TRUE(e.ok()) << c.format << ' ' << e.description.toStdString();
    EXPECT_EQ(PictureDecoder::sniff(png), PictureDecoder::Format::Png);
    QImage back;
    ASSERT_TRUE(decodeOnAWorker(png, &back).ok());
    EXPECT_EQ(back.size(), c.stored) << c.format << ' ' << c.size.width();
    const QColor middle = back.pixelColor(back.width() / 2, back.height() / 2);
    // The margin of 6 allows for the small colour shifts of JPEG and scaling, yet would show
    // swapped channels.
    EXPECT_NEAR(middle.red(), 30, 6) << c.format;
    EXPECT_NEAR(middle.green(), 120, 6) << c.format;
    EXPECT_NEAR(middle.blue(), 200, 6) << c.format;
  }
}

// A contact's photo is read straight at the side it is kept at: a larger one fits the square, a
// smaller one keeps its size, and the caps hold as in a whole decode.
TEST(PictureDecoder, AFittedPictureIsReadAtMostTheSideAsked) {
  struct Case {
    QSize size;
    const char* format;
    QSize fitted;
  };
  // With a side of 96, 800 × 200 becomes 96 × 24 and 300 × 600 becomes 48 × 96, so the proportions
  // hold whichever side is longer.
  for (const Case& c : {Case{{400, 400}, "jpeg", {96, 96}}, Case{{800, 200}, "jpeg", {96, 24}}, Case{{300, 600}, "png", {48, 96}},
                        Case{{50, 40}, "jpeg", {50, 40}}}) {
    QImage out;
    Error e;
    std::thread([&] { e = PictureDecoder::decodeFitting(encoded(picture(c.size.width(), c.size.height()), c.format), 96, &out, {}); }).join();
    ASSERT_TRUE(e.ok()) << c.format << ' ' << e.description.toStdString();
    EXPECT_EQ(out.size(), c.fitted) << c.format << ' ' << c.size.width();
    const QColor middle = out.pixelColor(out.width() / 2, out.height() / 2);
    EXPECT_NEAR(middle.red(), 30, 6) << c.format;
    EXPECT_NEAR(middle.green(), 120, 6) << c.format;
    EXPECT_NEAR(middle.blue(), 200, 6) << c.format;
  }
  QImage out;
  Error e;
  // The announced size has to be refused here too, even though the result would only be 96 pixels
  // wide.
  std::thread([&] { e = PictureDecoder::decodeFitting(bomb(), 96, &out, {}); }).join();
  EXPECT_EQ(e.code, PictureDecoder::TooLarge);
  EXPECT_TRUE(out.isNull());
  // Called without a worker thread, so even a good JPEG has to be refused.
  EXPECT_EQ(PictureDecoder::decodeFitting(encoded(picture(400, 400), "jpeg"), 96, &out, {}).code, PictureDecoder::MainThread);
}

TEST(PictureDecoder, TheMainThreadDecodesNothing) {
  QImage out;
  // The PNG is small and whole, so the calling thread is the only reason left for a refusal.
  const Error e = PictureDecoder::decode(encoded(picture(4, 4), "png"), &out);
  EXPECT_EQ(e.code, PictureDecoder::MainThread);
  EXPECT_TRUE(out.isNull());
}

}  // namespace
}  // namespace skylark
