/*
 * Collects a form's fields and parts, then build() turns them into one body with its content type
 * and length. Fields alone follow the chosen format, while a single part forces multipart and
 * moves the assembly into a temporary file. The add and set calls only record what to send, except
 * that a failed file look-up is remembered and makes build() return that error. Fields come before
 * parts in a multipart body, whatever order the two kinds were added in.
 */
#include "platform/net/HttpForm.h"

#include "platform/net/HttpErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryFile>
#include <QUuid>

namespace skylark::http {

namespace {

constexpr qint64 kCopyPiece = 256 * 1024;

}  // namespace

void HttpForm::addPostValue(const QString& key, const QString& value) {
  // Only a null key is dropped; an empty one that is not null is kept and encodes as "=value".
  if (key.isNull()) return;
  fields_.append({key, value});
}

void HttpForm::setPostValue(const QString& key, const QString& value) {
  fields_.removeIf([&](const Field& f) { return f.key == key; });
  addPostValue(key, value);
}

Error HttpForm::addFile(const QString& path, const QString& fileName, const QString& contentType, const QString& key) {
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) {
    // Nothing resets failed_, so adding a good file afterwards does not make the form buildable
    // again.
    failed_ = Error(kHttpErrorDomain, kInternalBuild, QStringLiteral("No file exists at %1").arg(path));
    return failed_;
  }
  Part part;
  part.key = key;
  part.fileName = fileName.isEmpty() ? info.fileName() : fileName;
  part.contentType = contentType.isEmpty() ? QMimeDatabase().mimeTypeForFile(info).name() : contentType;
  part.path = path;
  parts_.append(part);
  return Error::none();
}

void HttpForm::setFile(const QString& path, const QString& fileName, const QString& contentType, const QString& key) {
  parts_.removeIf([&](const Part& p) { return p.key == key; });
  (void)addFile(path, fileName, contentType, key);  // a missing file is kept in failed_ and fails build()
}

void HttpForm::addData(const QByteArray& data, const QString& fileName, const QString& contentType, const QString& key) {
  Part part;
  part.key = key;
  part.fileName = fileName.isEmpty() ? QStringLiteral("file") : fileName;
  part.contentType = contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType;
  // The path stays empty, which is how buildMultipart knows to take the bytes from `data` instead
  // of opening a file.
  part.data = data;
  parts_.append(part);
}

void HttpForm::setData(const QByteArray& data, const QString& fileName, const QString& contentType, const QString& key) {
  parts_.removeIf([&](const Part& p) { return p.key == key; });
  addData(data, fileName, contentType, key);
}

// Works on the UTF-8 bytes, so one character may become several escapes, and a blank becomes "%20"
// rather than "+": "a b~é" gives "a%20b%7E%C3%A9".
QByteArray HttpForm::encodeURL(const QString& text) {
  // QByteArray's percent-encoding keeps exactly the unreserved set minus "~" when "~" is named
  // as one to encode.
  return text.toUtf8().toPercentEncoding(QByteArray(), "~");
}

QByteArray HttpForm::dispositionName(const QString& name) {
  QByteArray out;
  for (const char c : name.toUtf8()) {
    // The backslash goes in front and the character itself follows from the next line: a"b becomes
    // a\"b. A CR LF pair turns into two blanks, one for each byte.
    if (c == '"' || c == '\\') out += '\\';
    out += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return out;
}

HttpFormBody HttpForm::build(const QString& tmpFolder, const QByteArray& boundary) {
  if (failed_) {
    HttpFormBody failed;
    failed.error = failed_;
    return failed;
  }
  // This overwrites the stored format, so format() also answers Multipart from here on.
  if (!parts_.isEmpty()) format_ = Multipart;  // files cannot be sent URL-encoded
  const QByteArray b = boundary.isEmpty() ? "0xKhTmLbOuNdArY-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1()
                                          : boundary;
  return format_ == UrlEncoded ? buildUrlEncoded() : buildMultipart(tmpFolder, b);
}

HttpFormBody HttpForm::buildUrlEncoded() const {
  HttpFormBody out;
  out.contentType = "application/x-www-form-urlencoded; charset=utf-8";
  for (qsizetype i = 0; i < fields_.size(); ++i) {
    out.body += encodeURL(fields_[i].key) + '=' + encodeURL(fields_[i].value);
    // The ampersand stands between pairs only: a=1 and b=2 give "a=1&b=2", length 7. A form
    // without fields gives an empty body of length 0.
    if (i + 1 < fields_.size()) out.body += '&';
  }
  out.length = out.body.size();
  return out;
}

HttpFormBody HttpForm::buildMultipart(const QString& tmpFolder, const QByteArray& boundary) const {
  HttpFormBody out;
  out.contentType = "multipart/form-data; charset=utf-8; boundary=" + boundary;
  // The leading line break belongs to the delimiter, not to the content before it. Values and file
  // bytes are therefore written without a line break of their own, and a receiver gets them back
  // unchanged.
  const QByteArray separator = "\r\n--" + boundary + "\r\n";
  // Pieces in memory go straight to the body, or to the body file once there are files.
  std::unique_ptr<QTemporaryFile> file;
  if (!parts_.isEmpty()) {
    file = std::make_unique<QTemporaryFile>(tmpFolder + QStringLiteral("/body-XXXXXX"));
    // Without this the file would be deleted when `file` goes out of scope at the return, and
    // bodyFile would name nothing.
    file->setAutoRemove(false);
    if (!file->open()) {
      out.error = makeError(kFileError, QStringLiteral("Could not make a body file in %1").arg(tmpFolder));
      return out;
    }
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  // `put` cannot return an error to each caller, so a short write is latched here. It stops the
  // part loops and is turned into an error once, after the closing boundary.
  bool writeFailed = false;
  auto put = [&](const QByteArray& bytes) {
    if (!file) out.body += bytes;
    else if (file->write(bytes) != bytes.size()) writeFailed = true;
  };
  put("--" + boundary + "\r\n");
  for (qsizetype i = 0; i < fields_.size(); ++i) {
    put("Content-Disposition: form-data; name=\"" + dispositionName(fields_[i].key) + "\"\r\n\r\n");
    put(fields_[i].value.toUtf8());
    // The last field needs a separator only when parts follow. Two fields and one part give a
    // separator after each field and none after the part, where the closing boundary takes its
    // place.
    if (i + 1 < fields_.size() || !parts_.isEmpty()) put(separator);
  }
  for (qsizetype i = 0; i < parts_.size() && !writeFailed; ++i) {
    const Part& p = parts_[i];
    put("Content-Disposition: form-data; name=\"" + dispositionName(p.key) + "\"; filename=\"" + dispositionName(p.fileName) +
        "\"\r\n");
    put("Content-Type: " + p.contentType.toUtf8() + "\r\n\r\n");
    if (p.path.isEmpty()) {
      put(p.data);
    } else {
      QFile in(p.path);
      if (in.open(QIODevice::ReadOnly)) {
        while (!writeFailed) {
          const QByteArray piece = in.read(kCopyPiece);
          if (piece.isEmpty()) break;
          put(piece);
        }
      }
    }
    if (i + 1 < parts_.size()) put(separator);
  }
  put("\r\n--" + boundary + "--\r\n");
  if (file) {
    // Written bytes may still sit in QFile's buffer, so a full disk can show up only at the flush.
    // On failure the file is removed here, because auto-removal is off and the caller is given no
    // path to clean up.
    if (writeFailed || !file->flush()) {
      out.error = makeError(kFileError, QStringLiteral("Could not write the body file %1").arg(file->fileName()));
      file->remove();
      return out;
    }
    out.bodyFile = file->fileName();
    out.length = file->size();
    file->close();
  } else {
    out.length = out.body.size();
  }
  return out;
}

}  // namespace skylark::http
