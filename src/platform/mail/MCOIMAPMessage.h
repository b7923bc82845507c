// One message as an IMAP fetch gives it: UID, message number, flags, dates, size, the header
// (from the envelope and header fields, or from the whole header block) and the MIME tree of
// its BODYSTRUCTURE, sorted into attachments by the same rules as a parsed message.
#pragma once

#include "platform/mail/MCOAbstractMessage.h"
#include "platform/mail/MCOPartClassifier.h"

#include <QDateTime>
#include <cstdint>
#include <memory>
#include <vector>

namespace skylark {

class MCOIMAPMessage : public MCOAbstractMessage {
 public:
  MCOIMAPMessage() : header_(std::make_shared<MCOMessageHeader>()) {}
  // With the header it will have (the fetch path makes its own; an empty one is not made first).
  explicit MCOIMAPMessage(std::shared_ptr<MCOMessageHeader> header) : header_(std::move(header)) {}

  uint32_t uid() const { return uid_; }
  void setUid(uint32_t uid) { uid_ = uid; }
  uint32_t sequenceNumber() const { return sequenceNumber_; }
  void setSequenceNumber(uint32_t n) { sequenceNumber_ = n; }
  // The system's flag bits (MCOMessageFlag).
  uint32_t flags() const { return flags_; }
  void setFlags(uint32_t flags) { flags_ = flags; }
  uint64_t modSeqValue() const { return modSeqValue_; }
  void setModSeqValue(uint64_t v) { modSeqValue_ = v; }
  uint32_t size() const { return size_; }
  void setSize(uint32_t size) { size_ = size; }
  // The server's arrival date (INTERNALDATE); invalid when it was not fetched.
  const QDateTime& internalDate() const { return internalDate_; }
  void setInternalDate(const QDateTime& date) { internalDate_ = date; }

  std::shared_ptr<MCOMessageHeader> header() const override { return header_; }
  void setHeader(const std::shared_ptr<MCOMessageHeader>& header) { header_ = header; }

  // The structure's root, or none when the structure was not fetched. Setting it classifies.
  MCOPartPtr mainPart() const override { return mainPart_; }
  void setMainPart(const MCOPartPtr& part);
  QList<MCOPartPtr> attachments() const override { return classification_.attachments; }
  QList<MCOPartPtr> htmlInlineAttachments() const override { return classification_.htmlInlineAttachments; }
  const MCOPartClassification& classification() const { return classification_; }

  // A FETCH answer of this UID that could not be read: the message stands here with its UID and
  // message number only, and why; the reader of the list decides what to do with it.
  bool isUnreadable() const { return !unreadable_.isEmpty(); }
  const QString& unreadableReason() const { return unreadable_; }
  void setUnreadable(const QString& why) { unreadable_ = why.isEmpty() ? QStringLiteral("unreadable") : why; }

 private:
  uint32_t uid_ = 0;
  uint32_t sequenceNumber_ = 0;
  uint32_t flags_ = 0;
  uint64_t modSeqValue_ = 0;
  uint32_t size_ = 0;
  QDateTime internalDate_;
  std::shared_ptr<MCOMessageHeader> header_;
  MCOPartPtr mainPart_;
  MCOPartClassification classification_;
  QString unreadable_;
};

using MCOIMAPMessagePtr = std::shared_ptr<MCOIMAPMessage>;
using MCOIMAPMessageList = std::vector<MCOIMAPMessagePtr>;

}  // namespace skylark
