// A request body written to a file of the request's own (mode 0600) as it is made, so that a
// large body (an EWS envelope around a message in Base64) is never held in memory: plain pieces
// as they are, and the Base64 of a message encoded while it is written. Hand the path to
// HttpRequestSpec::bodyFile with removeBodyFile set.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;
class QTemporaryFile;

namespace skylark::http {

class HttpBodyFile {
 public:
  explicit HttpBodyFile(const QString& tmpFolder);
  ~HttpBodyFile();  // a file not finished is removed

  void write(const QByteArray& bytes);
  // The Base64 of these bytes, continuing the encoding of earlier calls (until endBase64).
  void writeBase64(const QByteArray& bytes);
  // The Base64 of everything the device holds, read in pieces.
  void writeBase64(QIODevice& device);
  void endBase64();

  // The file once whole: its path and length; the first failed write or open otherwise (error 8).
  struct Finished {
    Error error;
    QString path;
    qint64 length = 0;
  };
  Finished finish();

 private:
  void put(const QByteArray& bytes);
  std::unique_ptr<QTemporaryFile> file_;
  Error error_;
  QByteArray carry_;  // up to two bytes waiting for their group of three
};

}  // namespace skylark::http
