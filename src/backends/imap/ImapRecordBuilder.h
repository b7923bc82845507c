// Light message records made from fetched IMAP messages, their detail built by the message
// detail builder with the account's own sort-date choice; bodies come later.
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
  // An id for a message that gives none to make one from (no Message-ID, no header fields): made
  // from where it lies (account, folder, UIDVALIDITY, UID), so every check makes the same one and
  // the message is stored once. Marked as made up (isPlaceMessageId).
  static QString placeMessageId(const QString& accountMail, const QString& folderName, qint64 uidValidity, qint64 uid);
  static bool isPlaceMessageId(const QString& id);
  // The message with that id in its header, all else as it came.
  static MCOIMAPMessage withMessageId(const MCOIMAPMessage& message, const QString& id);
  // The record, its detail attached; null when no Message-ID can be had or the build fails.
  static LightModelPtr recordFor(const MCOIMAPMessage& message, const AccountPtr& account, bool senderDate);
};

}  // namespace skylark
