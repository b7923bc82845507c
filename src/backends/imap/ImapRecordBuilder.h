// Light message records made from fetched IMAP messages: the header fields the store keeps
// (Message-ID, subject, dates, addresses, references), the uid and flags in the folder, and the
// attachment count; bodies come later. Stands in for the message detail builder until it exists.
#pragma once

#include <QString>

#include <optional>

#include "model/LightModel.h"
#include "platform/mail/MCOIMAPMessage.h"

namespace skylark {

class ImapRecordBuilder {
 public:
  // The record's date: the sender's date with `senderDate`, else the arrival date (INTERNALDATE,
  // then the topmost Received), either falling back to the other.
  static QDateTime recordDate(const MCOIMAPMessage& message, bool senderDate);
  // The Message-ID the record is filed under: the header's, else one generated from the whole
  // header; nothing when the header is empty too.
  static std::optional<QString> messageIdFor(const MCOIMAPMessage& message);
  // The record, its detail attached; null when no Message-ID can be had.
  static LightModelPtr recordFor(const MCOIMAPMessage& message, const AccountPtr& account, bool senderDate);
};

}  // namespace skylark
