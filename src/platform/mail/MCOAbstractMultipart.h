// A multipart node of a MIME tree (mixed, alternative, related, signed, encrypted, digest ...).
#pragma once

#include "platform/mail/MCOAbstractPart.h"

#include <QList>

namespace skylark {

class MCOAbstractMultipart : public MCOAbstractPart {
 public:
  MCOAbstractMultipart() : MCOAbstractPart(MCOPartType::Multipart) {}
  static std::shared_ptr<MCOAbstractMultipart> multipart(const QString& mimeType) {
    auto m = std::make_shared<MCOAbstractMultipart>();
    m->setMimeType(mimeType);
    return m;
  }

  const QList<MCOPartPtr>& parts() const { return parts_; }
  void setParts(const QList<MCOPartPtr>& parts) { parts_ = parts; }
  void addPart(const MCOPartPtr& part) { parts_.append(part); }

 private:
  QList<MCOPartPtr> parts_;
};

}  // namespace skylark
