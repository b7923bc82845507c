// A leaf of a MIME tree with its decoded content: a parsed part, or a part to be built.
#pragma once

#include "platform/mail/MCOAbstractPart.h"

#include <QByteArray>
#include <QString>

namespace skylark {

class MCOAttachment : public MCOAbstractPart {
 public:
  MCOAttachment() : MCOAbstractPart(MCOPartType::Single) {}

  // The MIME type comes from the file name's extension; empty when the extension is unknown
  // (callers then set a type of their own).
  static std::shared_ptr<MCOAttachment> attachmentWithData(const QByteArray& data, const QString& filename);
  // Reads the file; none when it cannot be read. The part's file name is the file's name.
  static std::shared_ptr<MCOAttachment> attachmentWithContentsOfFile(const QString& path);
  // A part whose content stays in the file until the message is written: the builder streams it
  // from there, so a large file never lies in memory. `filename` is the name the part carries.
  static std::shared_ptr<MCOAttachment> attachmentWithFile(const QString& path, const QString& filename);
  // A UTF-8 text part of the given type ("text/plain" when empty).
  static std::shared_ptr<MCOAttachment> attachmentWithText(const QString& text, const QString& mimeType = {});
  static std::shared_ptr<MCOAttachment> attachmentWithHTMLString(const QString& html);
  // A message/rfc822 part holding a whole message, kept byte for byte (never base64).
  static std::shared_ptr<MCOAttachment> attachmentWithRFC822Message(const QByteArray& messageData);

  // "pdf" -> "application/pdf"; empty when unknown.
  static QString mimeTypeForFilename(const QString& filename);

  // The file the content is read from when the message is written; empty: the part's data.
  const QString& contentPath() const { return contentPath_; }
  void setContentPath(const QString& path) { contentPath_ = path; }

 private:
  QString contentPath_;
};

using MCOAttachmentPtr = std::shared_ptr<MCOAttachment>;

}  // namespace skylark
