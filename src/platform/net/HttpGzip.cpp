/*
 * Compresses a request body with zlib into gzip form, either in one call for bytes in memory or
 * chunk by chunk for a file. Both functions use the same compressor settings and report failures
 * as Error values. The file version holds two 64 KiB buffers whatever the body's size, and removes
 * its output when compressing, reading or writing fails midway.
 */
#include "platform/net/HttpGzip.h"

#include "platform/net/HttpErrors.h"

#include <QFile>

#include <zlib.h>

namespace skylark::http {

namespace {

constexpr int kGzipWindow = 15 + 16;  // zlib's window with the gzip wrapper
constexpr qint64 kChunk = 64 * 1024;

Error compressionError(const QString& what) {
  Error e = makeError(kInternalBuild, what);
  e.description = QStringLiteral("Failed to compress the request body: %1").arg(what);
  return e;
}

}  // namespace

Error gzipBytes(const QByteArray& in, QByteArray* out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return compressionError(QStringLiteral("no compressor"));
  // deflateBound gives the worst-case size, so a single Z_FINISH call can take in the whole body;
  // Z_STREAM_END confirms that it did. The buffer is cut to total_out afterwards. `in` and `out`
  // must be different objects, since `out` is resized before the input is read.
  out->resize(qsizetype(deflateBound(&z, uLong(in.size())) + 32));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = uInt(out->size());
  const int rc = deflate(&z, Z_FINISH);
  out->resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return rc == Z_STREAM_END ? Error::none() : compressionError(QStringLiteral("the body did not fit"));
}

Error gzipFile(const QString& from, const QString& to) {
  QFile in(from), out(to);
  if (!in.open(QIODevice::ReadOnly)) return makeError(kFileError, QStringLiteral("Failed to open the body file %1").arg(from));
  // Done after the source has opened, so an unreadable source leaves an existing target alone.
  // NewOnly then refuses a file that already exists, so the permissions are set on one created
  // here.
  QFile::remove(to);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return makeError(kFileError, QStringLiteral("Failed to make %1").arg(to));
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return compressionError(QStringLiteral("no compressor"));
  QByteArray chunk(kChunk, '\0'), buffer(kChunk, '\0');
  Error failed;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH && !failed) {
    const qint64 n = in.read(chunk.data(), kChunk);
    if (n < 0) {
      failed = makeError(kFileError, QStringLiteral("Failed to read the body file %1").arg(from));
      break;
    }
    // The last chunk has to carry Z_FINISH, or the gzip trailer is never written. A body of 150
    // KiB goes in as 64, 64 and 22 KiB, the third with Z_FINISH; an empty file finishes at once
    // with 0 bytes of input and still gives a complete gzip stream.
    flush = in.atEnd() || n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = uInt(n);
    // A completely filled buffer may mean that more output is waiting, so deflate runs again until
    // it leaves room. The breaks leave this inner loop only; the outer one stops on `failed`.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = uInt(kChunk);
      if (deflate(&z, flush) == Z_STREAM_ERROR) {
        failed = compressionError(QStringLiteral("the compressor failed"));
        break;
      }
      const qint64 have = kChunk - z.avail_out;
      if (out.write(buffer.constData(), have) != have) {
        failed = makeError(kFileError, QStringLiteral("Failed to write %1").arg(to));
        break;
      }
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  out.close();
  // Checked after close(), which writes out what is still buffered. Removing the file keeps a
  // truncated stream from being taken for a body.
  if (failed || out.error() != QFileDevice::NoError) {
    QFile::remove(to);
    return failed ? failed : makeError(kFileError, QStringLiteral("Failed to write %1").arg(to));
  }
  return Error::none();
}

}  // namespace skylark::http
