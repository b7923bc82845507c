// MD5, text decoding, indented XML, and gzip in memory and in files.
#include "core/QuillData.h"
#include "core/QuillGzip.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zlib.h>

namespace skylark {
namespace {

using namespace quill;

// Checks hashing, text decoding, XML tidying and gzip through round trips and through input that
// must be refused. Three helpers build the raw material: a four-byte big-endian length put before
// a stream, a zlib stream, and random bytes. The same decompressor is given gzip data first and
// length-prefixed zlib data afterwards, and the last test goes through files in a temporary
// directory. A refusal shows as an empty optional, or as false from a file write, so an empty
// result stays distinct from a failure.
QByteArray Prefixed(quint32 length, const QByteArray& stream) {
  QByteArray out;
  out.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
  return out + stream;
}

QByteArray Zlib(const QByteArray& data) {
  uLongf size = compressBound(data.size());
  QByteArray out(qsizetype(size), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
            data.size(), 9);
  // compress2 has replaced size with the number of bytes written, so this cuts off the unused rest
  // of the worst-case buffer.
  out.truncate(qsizetype(size));
  return out;
}

// Random bytes hardly compress, so the packed form stays about as long as the input.
QByteArray Noise(qsizetype size) {
  QByteArray data(size, '\0');
  for (qsizetype i = 0; i < size; ++i) data[i] = char(QRandomGenerator::global()->bounded(256));
  return data;
}

TEST(QuillData, Md5AndText) {
  EXPECT_EQ(md5(QByteArray()), "d41d8cd98f00b204e9800998ecf8427e");
  // The explicit length 7 keeps the zero byte and what follows it; without it the array would end
  // at "abc".
  EXPECT_EQ(md5(QByteArray("abc\0def", 7)), md5(QByteArray("abc\0def", 7)));
  EXPECT_NE(md5(QByteArray("abc\0def", 7)), md5("abc"));
  EXPECT_EQ(get_utf8String("\xc3\xa9"), QString("\u00e9"));
  // 0xFF never occurs in UTF-8, so the strict decoder gives nothing, while get_string maps the
  // byte to U+00FF.
  EXPECT_FALSE(get_utf8String("a\xff").has_value());
  EXPECT_EQ(get_string("a\xff"), QString("a\u00ff"));
  EXPECT_EQ(get_utf8String(QByteArray()), QString(""));
}

TEST(QuillData, PrettyXml) {
  const std::optional<QString> pretty = prettyXml("<a><b>x</b><c/></a>");
  ASSERT_TRUE(pretty.has_value());
  EXPECT_TRUE(pretty->contains("\n  <b>x</b>\n  <c/>\n")) << pretty->toStdString();
  EXPECT_FALSE(prettyXml("not xml at all").has_value());
  EXPECT_FALSE(prettyXml(QByteArray()).has_value());
  // External entities are not fetched.
  const auto entity = prettyXml("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>");
  if (entity) {
    EXPECT_FALSE(entity->contains("root:"));
  }
}

TEST(QuillGzip, RoundTripsAndRefusals) {
  for (qsizetype size : {1, 3, 1000, 1024, 70000}) {
    const QByteArray data = Noise(size);
    const auto packed = compressGZip(data);
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(static_cast<unsigned char>(packed->at(0)), 0x1f);
    EXPECT_EQ(decompressGZip(*packed), data);
  }
  const QByteArray text(200000, 'q');
  EXPECT_EQ(decompressGZip(*compressGZip(text)), text);
  EXPECT_FALSE(compressGZip(QByteArray()).has_value());
  EXPECT_FALSE(decompressGZip(QByteArray()).has_value());
  for (const QByteArray& small : {QByteArray("a"), QByteArray("ab"), QByteArray("\x1f\x8b\x08")})
    EXPECT_FALSE(decompressGZip(small).has_value());
  const QByteArray packed = *compressGZip(text);
  EXPECT_FALSE(decompressGZip(packed.left(packed.size() / 2)).has_value());  // cut short
  EXPECT_EQ(decompressGZip(packed + "trailing"), text);                     // later members ignored
}

TEST(QuillGzip, LengthPrefixedZlib) {
  const QByteArray data = "hello hello hello hello";
  const QByteArray stream = Zlib(data);
  // The data has 23 bytes, so the prefix is 00 00 00 17 in hexadecimal.
  EXPECT_EQ(decompressGZip(Prefixed(data.size(), stream)), data);
  EXPECT_FALSE(decompressGZip(stream).has_value());                          // no prefix
  EXPECT_FALSE(decompressGZip(Prefixed(data.size() + 1, stream)).has_value());  // stream shorter than prefix
  EXPECT_FALSE(decompressGZip(Prefixed(data.size() - 1, stream)).has_value());  // stream longer
  EXPECT_FALSE(decompressGZip(Prefixed(0x40000000, stream)).has_value());
  EXPECT_FALSE(decompressGZip(Prefixed(0x3FFFFFFF, stream)).has_value());    // refused, not allocated
  QByteArray damaged = Prefixed(data.size(), stream);
  // Index 8 lies past the four prefix bytes and the two-byte zlib header, so the damage hits the
  // compressed data itself.
  damaged[8] = char(damaged[8] ^ 0x55);
  EXPECT_FALSE(decompressGZip(damaged).has_value());
  // Zero is a valid length when the stream really unpacks to nothing.
  EXPECT_EQ(decompressGZip(Prefixed(0, Zlib(QByteArray()))), QByteArray());
}

TEST(QuillGzip, Files) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.gz");
  const QByteArray exact = Noise(2 * 128 * 1024);
  ASSERT_TRUE(writeToGZipFile(exact, path));
  EXPECT_EQ(initWithGZipFile(path), exact);
  // Same path again: the new content replaces the old, and empty data is accepted here although
  // compressGZip refuses it.
  ASSERT_TRUE(writeToGZipFile(QByteArray(), path));
  EXPECT_EQ(initWithGZipFile(path), QByteArray());
  const QString plain = dir.filePath("plain.txt");
  QFile file(plain);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not compressed");
  file.close();
  EXPECT_EQ(initWithGZipFile(plain), QByteArray("not compressed"));
  EXPECT_FALSE(initWithGZipFile(dir.filePath("missing.gz")).has_value());
  EXPECT_FALSE(writeToGZipFile("x", dir.filePath("no/such/dir.gz")));
  EXPECT_FALSE(QFile::exists(dir.filePath("no/such/dir.gz")));
}

}  // namespace
}  // namespace skylark
