// Building an RFC 822 message: mixed{alternative{plain, related{html, inline...}}, attachments...}
// with empty levels left out, UTF-8 text in its best transfer encoding, encoded words and
// RFC 2231 names for non-ASCII, and CRLF line ends. One builder belongs to one thread.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOMessageHeader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct _GMimeStream;

namespace skylark {

class MCOMessageBuilder {
 public:
  MCOMessageBuilder() = default;

  // The header to fill; data() sets a new Message-ID (from SLProxy) and the current Date in it
  // when they are unset, so a caller reading the header afterwards sees what was sent.
  const std::shared_ptr<MCOMessageHeader>& header() const { return header_; }
  void setHeader(const std::shared_ptr<MCOMessageHeader>& header) { header_ = header ? header : std::make_shared<MCOMessageHeader>(); }

  // A null string leaves the body out; an empty one is an empty body.
  void setTextBody(const QString& text) { text_ = text.isNull() ? std::nullopt : std::optional<QString>(text); }
  const std::optional<QString>& textBody() const { return text_; }
  void setHTMLBody(const QString& html) { html_ = html.isNull() ? std::nullopt : std::optional<QString>(html); }
  const std::optional<QString>& htmlBody() const { return html_; }

  // Ordinary attachments, after the body. Parts of an empty MIME type go as
  // application/octet-stream.
  const QList<MCOAttachmentPtr>& attachments() const { return attachments_; }
  void setAttachments(const QList<MCOAttachmentPtr>& parts) { attachments_ = parts; }
  void addAttachment(const MCOAttachmentPtr& part) { if (part) attachments_.append(part); }
  // Parts the HTML refers to by cid; without an HTML body they go as ordinary attachments.
  const QList<MCOAttachmentPtr>& relatedAttachments() const { return related_; }
  void setRelatedAttachments(const QList<MCOAttachmentPtr>& parts) { related_ = parts; }
  void addRelatedAttachment(const MCOAttachmentPtr& part) { if (part) related_.append(part); }

  // A report (RFC 6522): the body and its parts go in multipart/report of this report-type
  // ("delivery-status") instead of multipart/mixed. Empty: an ordinary message.
  void setReportType(const QString& type) { reportType_ = type; }

  // The whole message, or empty with the error filled when it cannot be rendered.
  QByteArray data(Error* error = nullptr);
  // The message written into the file at `path` (made or emptied), the parts kept in files
  // streamed from them: memory stays small whatever their size. Not synced; `size` gets the bytes
  // written. An unreadable part's file is an error.
  Error writeToFile(const QString& path, qint64* size = nullptr);

 private:
  Error write(_GMimeStream* out);
  std::shared_ptr<MCOMessageHeader> header_ = std::make_shared<MCOMessageHeader>();
  std::optional<QString> text_, html_;
  QList<MCOAttachmentPtr> attachments_, related_;
  QString reportType_;
};

}  // namespace skylark
