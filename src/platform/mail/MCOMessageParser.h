// A message parsed from its RFC 822 bytes: header, MIME tree, attachments, inline attachments,
// the plain body and an HTML rendering of the body. One parser belongs to one thread.
#pragma once

#include "platform/mail/MCOAbstractMessage.h"
#include "platform/mail/MCOPartClassifier.h"

#include <QByteArray>

#include <mutex>
#include <optional>

namespace skylark {

class MCOMessageParser : public MCOAbstractMessage {
 public:
  // None for data that does not parse as a message at all (empty data, no header and no body).
  static std::shared_ptr<MCOMessageParser> messageParserWithData(const QByteArray& data);

  const QByteArray& data() const { return data_; }
  std::shared_ptr<MCOMessageHeader> header() const override { return header_; }
  MCOPartPtr mainPart() const override { return mainPart_; }
  QList<MCOPartPtr> attachments() const override { return classification_.attachments; }
  QList<MCOPartPtr> htmlInlineAttachments() const override { return classification_.htmlInlineAttachments; }
  const MCOPartClassification& classification() const { return classification_; }

  // The text/plain body, or none when the message has no plain text part. Both bodies are
  // made when first asked for: a message read for its header and parts never decodes them.
  const std::optional<QString>& plainBody() const;
  // The body as HTML without the header; "" at least.
  const QString& htmlBodyRendering() const;

  // Both bodies made afresh, as UTF-8, for a caller that lets each go as soon as it is done with
  // it; the parser keeps neither. Text that already is UTF-8 is kept as it stands, other text is
  // decoded and its UTF-16 form let go once it is UTF-8; a plain body that is also the whole
  // shown body is not rendered a second time: `htmlIsPlain` says the HTML is that body escaped
  // (htmlFromPlainText), left for the reader to make, and `html` stays empty.
  struct Bodies {
    std::optional<QByteArray> plain;
    QByteArray html;
    bool htmlIsPlain = false;
  };
  Bodies renderBodies() const;

  // The tree was cut at the nesting, part or header limits; what is present is correct.
  bool isTruncated() const { return truncated_; }

 private:
  QByteArray data_;
  std::shared_ptr<MCOMessageHeader> header_;
  MCOPartPtr mainPart_;
  MCOPartClassification classification_;
  mutable std::once_flag plainOnce_, htmlOnce_;
  mutable std::optional<QString> plainBody_;
  mutable QString htmlBodyRendering_;
  bool truncated_ = false;
};

}  // namespace skylark
