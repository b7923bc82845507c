/*
 * Streams a request body into a temporary file, turning parts of it into Base64 as they arrive.
 * Plain and encoded writes both end in put, which keeps the first error and ignores later writes,
 * so a caller learns of a failed write from what finish returns. Until finish succeeds, the file
 * is removed with the object.
 */
#include "platform/net/HttpBodyFile.h"

#include "platform/net/HttpErrors.h"

#include <QIODevice>
#include <QTemporaryFile>

namespace skylark::http {

namespace {
constexpr qint64 kPiece = 256 * 1024 * 3;  // a multiple of three: no carry between pieces
}

HttpBodyFile::HttpBodyFile(const QString& tmpFolder)
    : file_(std::make_unique<QTemporaryFile>(tmpFolder + QStringLiteral("/body-XXXXXX"))) {
  file_->setAutoRemove(true);
  if (!file_->open()) error_ = makeError(kFileError, QStringLiteral("Could not make a body file in %1").arg(tmpFolder));
  else file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

HttpBodyFile::~HttpBodyFile() = default;

void HttpBodyFile::put(const QByteArray& bytes) {
  if (error_ || bytes.isEmpty()) return;
  if (file_->write(bytes) != bytes.size()) error_ = makeError(kFileError, QStringLiteral("Could not write the body file %1").arg(file_->fileName()));
}

void HttpBodyFile::write(const QByteArray& bytes) {
  // Bytes still carried must come out, padded, before plain text follows them.
  endBase64();
  put(bytes);
}

void HttpBodyFile::writeBase64(const QByteArray& bytes) {
  QByteArray all = carry_ + bytes;
  // With 1 byte carried and 4 new ones, 3 are encoded now and 2 wait, so no padding lands
  // mid-stream.
  const qsizetype whole = all.size() - all.size() % 3;
  carry_ = all.mid(whole);
  all.truncate(whole);
  put(all.toBase64());
}

void HttpBodyFile::writeBase64(QIODevice& device) {
  while (!error_) {
    const QByteArray piece = device.read(kPiece);
    if (piece.isEmpty()) break;
    writeBase64(piece);
  }
}

void HttpBodyFile::endBase64() {
  if (carry_.isEmpty()) return;
  put(carry_.toBase64());
  carry_.clear();
}

HttpBodyFile::Finished HttpBodyFile::finish() {
  endBase64();
  Finished out;
  if (!error_ && !file_->flush()) error_ = makeError(kFileError, QStringLiteral("Could not write the body file %1").arg(file_->fileName()));
  if (error_) {
    out.error = error_;
    return out;
  }
  out.path = file_->fileName();
  out.length = file_->size();
  // From here on, removing the file is up to the caller.
  file_->setAutoRemove(false);
  file_->close();
  return out;
}

}  // namespace skylark::http
