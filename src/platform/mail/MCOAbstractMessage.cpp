// What every message of the framework answers.
#include "platform/mail/MCOAbstractMessage.h"

#include "platform/mail/MCOAbstractMessagePart.h"
#include "platform/mail/MCOAbstractMultipart.h"

#include <vector>

namespace skylark {

MCOPartPtr MCOAbstractMessage::partForUniqueID(const QString& uniqueID) const {
  if (uniqueID.isEmpty()) return nullptr;
  // Iterative, so a deep tree cannot exhaust the stack.
  std::vector<MCOPartPtr> stack{mainPart()};
  while (!stack.empty()) {
    MCOPartPtr p = stack.back();
    stack.pop_back();
    if (!p) continue;
    if (p->uniqueID() == uniqueID) return p;
    if (p->partType() == MCOPartType::Multipart) {
      const auto& parts = static_cast<const MCOAbstractMultipart&>(*p).parts();
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(*it);
    } else if (p->partType() == MCOPartType::Message) {
      stack.push_back(static_cast<const MCOAbstractMessagePart&>(*p).mainPart());
    }
  }
  return nullptr;
}

}  // namespace skylark
