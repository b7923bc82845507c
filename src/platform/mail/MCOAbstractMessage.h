// What every message of the framework answers, parsed from bytes or fetched over IMAP: its
// header, its attachments and inline attachments, and (when it has one) its MIME tree.
#pragma once

#include "platform/mail/MCOAbstractPart.h"
#include "platform/mail/MCOMessageHeader.h"

#include <QList>

namespace skylark {

class MCOAbstractMessage {
 public:
  virtual ~MCOAbstractMessage() = default;

  virtual std::shared_ptr<MCOMessageHeader> header() const = 0;
  virtual QList<MCOPartPtr> attachments() const = 0;
  virtual QList<MCOPartPtr> htmlInlineAttachments() const = 0;
  // The root of the MIME tree; none for a message type that has no tree.
  virtual MCOPartPtr mainPart() const { return nullptr; }

  // The part with that section id anywhere in the tree (attached messages included), or none.
  MCOPartPtr partForUniqueID(const QString& uniqueID) const;
};

}  // namespace skylark
