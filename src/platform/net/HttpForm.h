// A form request's body: fields and files in the order added, sent URL-encoded or as multipart
// form data. A form with files is assembled in a body file (never in memory), copied in pieces of
// 256 KiB; the body is built once and every attempt sends the same bytes.
#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace skylark::http {

struct HttpFormBody {
  Error error;
  QByteArray contentType;
  QByteArray body;       // URL-encoded or a multipart body without files
  QString bodyFile;      // a multipart body with files: a file made for this body (mode 0600)
  qint64 length = 0;
};

class HttpForm {
 public:
  enum Format { Multipart = 0, UrlEncoded = 1 };

  void addPostValue(const QString& key, const QString& value);
  // Removes every field of that name, then adds it at the end.
  void setPostValue(const QString& key, const QString& value);
  // A file whose content is read when the body is built. A missing file or a folder: error 6,
  // and the form is then never sent. Without a name, the file's own; without a type, its MIME type.
  Error addFile(const QString& path, const QString& fileName = {}, const QString& contentType = {}, const QString& key = {});
  void setFile(const QString& path, const QString& fileName, const QString& contentType, const QString& key);
  // Bytes sent as a file part (named "file", "application/octet-stream" unless given).
  void addData(const QByteArray& data, const QString& fileName, const QString& contentType, const QString& key);
  void setData(const QByteArray& data, const QString& fileName, const QString& contentType, const QString& key);

  void setFormat(Format format) { format_ = format; }
  Format format() const { return format_; }

  // The body; a form with files is multipart whatever the format. `boundary` empty: a fresh one.
  // Body files are made in `tmpFolder`; the caller removes them once no retry needs them.
  HttpFormBody build(const QString& tmpFolder, const QByteArray& boundary = {});

  // Percent-encoding of a URL-encoded form: only ASCII letters, digits, "-", "." and "_" stay.
  static QByteArray encodeURL(const QString& text);
  // A name as a multipart disposition header may carry it: quotation mark and backslash
  // escaped, line breaks turned into blanks, so that a name can never start a header of its own.
  static QByteArray dispositionName(const QString& name);

 private:
  struct Field {
    QString key, value;
  };
  struct Part {
    QString key, fileName, contentType;
    QByteArray data;
    QString path;  // when set, the content comes from this file
  };
  HttpFormBody buildUrlEncoded() const;
  HttpFormBody buildMultipart(const QString& tmpFolder, const QByteArray& boundary) const;

  QList<Field> fields_;
  QList<Part> parts_;
  Format format_ = UrlEncoded;
  Error failed_;
};

}  // namespace skylark::http
