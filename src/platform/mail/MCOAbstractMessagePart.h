// An attached message (message/rfc822 and kin) in a MIME tree: its own header and main part.
#pragma once

#include "platform/mail/MCOAbstractPart.h"
#include "platform/mail/MCOMessageHeader.h"

namespace skylark {

class MCOAbstractMessagePart : public MCOAbstractPart {
 public:
  MCOAbstractMessagePart() : MCOAbstractPart(MCOPartType::Message) { setMimeType(QStringLiteral("message/rfc822")); }

  const std::shared_ptr<MCOMessageHeader>& header() const { return header_; }
  void setHeader(const std::shared_ptr<MCOMessageHeader>& header) { header_ = header; }
  const MCOPartPtr& mainPart() const { return mainPart_; }
  void setMainPart(const MCOPartPtr& part) { mainPart_ = part; }

 private:
  std::shared_ptr<MCOMessageHeader> header_ = std::make_shared<MCOMessageHeader>();
  MCOPartPtr mainPart_;
};

}  // namespace skylark
