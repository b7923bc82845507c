// A fetched IMAP message.
#include "platform/mail/MCOIMAPMessage.h"

namespace skylark {

void MCOIMAPMessage::setMainPart(const MCOPartPtr& part) {
  mainPart_ = part;
  classification_ = part ? classifyParts(part) : MCOPartClassification{};
}

}  // namespace skylark
