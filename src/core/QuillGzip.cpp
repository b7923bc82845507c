// Gzip compression of data in memory and in files, over zlib.
#include "core/QuillGzip.h"

#include <QFile>
#include <QtGlobal>

#include <zlib.h>

namespace skylark::quill {

namespace {
constexpr qint64 kMaxInput = 0xFFFFFFFFLL;       // zlib counts in 32 bits
constexpr quint32 kMaxAnnounced = 0x3FFFFFFF;    // what a length prefix may announce
constexpr qint64 kMaxDeflateRatio = 1032;        // no deflate stream expands further
constexpr int kChunk = 1024;
constexpr int kFileChunk = 128 * 1024;

// Runs `step` (deflate or inflate) over the whole input in 1 KiB chunks until the stream ends; `end`
// releases the stream in every case.
std::optional<QByteArray> Pump(z_stream& stream, int (*step)(z_streamp, int), int (*end)(z_streamp), int flush,
                               qsizetype reserve, const char* what) {
  QByteArray out;
  out.reserve(reserve);
  char chunk[kChunk];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = kChunk;
    const int result = step(&stream, flush);
    if (result != Z_OK && result != Z_STREAM_END) {
      qWarning("%s failed with error %i", what, result);
      end(&stream);
      return std::nullopt;
    }
    out.append(chunk, kChunk - static_cast<int>(stream.avail_out));
    if (result == Z_STREAM_END) break;
  }
  end(&stream);
  return out;
}

std::optional<QByteArray> InflateGzip(const QByteArray& data) {
  z_stream stream{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  const int init = inflateInit2(&stream, 31);
  if (init != Z_OK) {
    qWarning("decompressGZip: inflateInit2() failed with error %i", init);
    return std::nullopt;
  }
  return Pump(stream, inflate, inflateEnd, Z_NO_FLUSH, qMin<qint64>(data.size() * 4, 64 * 1024 * 1024),
              "decompressGZip: inflate()");
}

std::optional<QByteArray> InflatePrefixed(const QByteArray& data) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
  const quint32 announced = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3];
  const qint64 streamSize = data.size() - 4;
  // Refused before anything is allocated: a length that no stream of this size can fill.
  if (announced > kMaxAnnounced || qint64(announced) > streamSize * kMaxDeflateRatio) return std::nullopt;
  QByteArray out(qsizetype(announced) + 1, '\0');  // one byte more shows a stream that is too long
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(bytes + 4);
  stream.avail_in = static_cast<uInt>(streamSize);
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  // A stream shorter than its prefix is as wrong as a longer one: the prefix is the data's length.
  if (result != Z_STREAM_END || produced != announced) return std::nullopt;
  out.truncate(announced);
  return out;
}
}  // namespace

std::optional<QByteArray> compressGZip(const QByteArray& data) {
  if (data.isEmpty() || data.size() >= kMaxInput) return std::nullopt;
  z_stream stream{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  const int init = deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  if (init != Z_OK) {
    qWarning("compressGZip: deflateInit2() failed with error %i", init);
    return std::nullopt;
  }
  return Pump(stream, deflate, deflateEnd, Z_FINISH, data.size() / 4, "compressGZip: deflate()");
}

std::optional<QByteArray> decompressGZip(const QByteArray& data) {
  if (data.isEmpty() || data.size() >= kMaxInput) return std::nullopt;
  const bool gzip = data.size() < 4 || (static_cast<unsigned char>(data[0]) == 0x1f &&
                                        static_cast<unsigned char>(data[1]) == 0x8b);
  return gzip ? InflateGzip(data) : InflatePrefixed(data);
}

std::optional<QByteArray> initWithGZipFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  gzFile file = gzopen(name.constData(), "r");
  if (!file) return std::nullopt;
  QByteArray out;
  qsizetype filled = 0;
  for (;;) {
    out.resize(filled + kFileChunk);
    const int read = gzread(file, out.data() + filled, kFileChunk);
    if (read < 0) {
      gzclose(file);
      return std::nullopt;
    }
    filled += read;
    if (read < kFileChunk) break;
  }
  gzclose(file);
  out.truncate(filled);
  return out;
}

bool writeToGZipFile(const QByteArray& data, const QString& path) {
  if (data.size() > std::numeric_limits<int>::max()) return false;
  const QByteArray name = QFile::encodeName(path);
  gzFile file = gzopen(name.constData(), "w9f");
  if (!file) return false;
  const int written = data.isEmpty() ? 0 : gzwrite(file, data.constData(), static_cast<unsigned>(data.size()));
  // A failed close loses the buffered tail, so it fails the write too.
  const int closed = gzclose(file);
  if (written != data.size() || closed != Z_OK) {
    QFile::remove(path);
    return false;
  }
  return true;
}

}  // namespace skylark::quill
