// A leaf of a MIME tree with its decoded content.
#include "platform/mail/MCOAttachment.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace skylark {

// The type is worked out from the file name alone; the bytes are not looked at. A name with an
// unknown extension therefore sets an empty type, which the caller has to replace.
MCOAttachmentPtr MCOAttachment::attachmentWithData(const QByteArray& data, const QString& filename) {
  auto a = std::make_shared<MCOAttachment>();
  a->setData(data);
  a->setFilename(filename);
  a->setMimeType(mimeTypeForFilename(filename));
  return a;
}

MCOAttachmentPtr MCOAttachment::attachmentWithContentsOfFile(const QString& path) {
  QFile file(path);
  // A file that won't open gives a null pointer, so the result must be tested before use.
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  return attachmentWithData(file.readAll(), QFileInfo(path).fileName());
}

MCOAttachmentPtr MCOAttachment::attachmentWithFile(const QString& path, const QString& filename) {
  auto a = std::make_shared<MCOAttachment>();
  // Only the path is recorded: the file isn't opened here, so a missing or unreadable one goes
  // unnoticed at this point, unlike in attachmentWithContentsOfFile.
  a->setContentPath(path);
  a->setFilename(filename);
  // The carried name decides the type, not the path: path "/tmp/x1" with filename "a.pdf" gives
  // "application/pdf".
  a->setMimeType(mimeTypeForFilename(filename));
  return a;
}

MCOAttachmentPtr MCOAttachment::attachmentWithText(const QString& text, const QString& mimeType) {
  auto a = std::make_shared<MCOAttachment>();
  a->setData(text.toUtf8());
  a->setMimeType(mimeType.isEmpty() ? QStringLiteral("text/plain") : mimeType);
  // Must agree with the toUtf8() above, since a reader decodes the bytes by this label.
  a->setCharset(QStringLiteral("utf-8"));
  return a;
}

MCOAttachmentPtr MCOAttachment::attachmentWithHTMLString(const QString& html) {
  return attachmentWithText(html, QStringLiteral("text/html"));
}

MCOAttachmentPtr MCOAttachment::attachmentWithRFC822Message(const QByteArray& messageData) {
  auto a = std::make_shared<MCOAttachment>();
  a->setData(messageData);
  // Set outright, as there is no file name here to derive it from.
  a->setMimeType(QStringLiteral("message/rfc822"));
  return a;
}

QString MCOAttachment::mimeTypeForFilename(const QString& filename) {
  // Built once on the first call and only read afterwards. Keys must be lower case without the
  // dot, because the lookup lower-cases the extension first.
  static const QHash<QString, QString> types = {
      {"txt", "text/plain"}, {"text", "text/plain"}, {"log", "text/plain"}, {"csv", "text/csv"},
      {"htm", "text/html"}, {"html", "text/html"}, {"css", "text/css"}, {"xml", "text/xml"},
      {"ics", "text/calendar"}, {"vcs", "text/calendar"}, {"vcf", "text/vcard"}, {"rtf", "application/rtf"},
      {"md", "text/markdown"}, {"json", "application/json"}, {"js", "application/javascript"},
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"gif", "image/gif"},
      {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"webp", "image/webp"},
      {"svg", "image/svg+xml"}, {"heic", "image/heic"}, {"ico", "image/x-icon"},
      {"pdf", "application/pdf"}, {"zip", "application/zip"}, {"gz", "application/gzip"},
      {"tgz", "application/gzip"}, {"tar", "application/x-tar"}, {"7z", "application/x-7z-compressed"},
      {"rar", "application/vnd.rar"}, {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"}, {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"pages", "application/x-iwork-pages-sffpages"}, {"key", "application/x-iwork-keynote-sffkey"},
      {"numbers", "application/x-iwork-numbers-sffnumbers"},
      {"eml", "message/rfc822"}, {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"}, {"wav", "audio/wav"},
      {"mp4", "video/mp4"}, {"mov", "video/quicktime"}, {"avi", "video/x-msvideo"},
      {"p7s", "application/pkcs7-signature"}, {"p7m", "application/pkcs7-mime"},
      {"asc", "application/pgp-signature"},
  };
  const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
  // No dot, or nothing after it ("README", "report."), means no extension.
  if (dot < 0 || dot == filename.size() - 1) return {};
  // Only the last extension counts: "backup.tar.GZ" gives "gz" and so "application/gzip".
  const QString ext = filename.mid(dot + 1).toLower();
  // Matched on the whole name in any case, since "dat" has no entry in the table: "WINMAIL.DAT" is
  // recognised, "my-winmail.dat" ends up with an empty type.
  if (filename.compare(QLatin1String("winmail.dat"), Qt::CaseInsensitive) == 0) return QStringLiteral("application/ms-tnef");
  return types.value(ext);
}

}  // namespace skylark
