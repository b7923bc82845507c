// Records of fetched IMAP messages, from the header and the fetch's uid, flags and structure.
#include "backends/imap/ImapRecordBuilder.h"

#include "model/ImapDetailBuilder.h"
#include "platform/foundation/TextDigest.h"
#include "platform/mail/QuillMessage.h"

namespace skylark {

QDateTime ImapRecordBuilder::recordDate(const MCOIMAPMessage& message, bool senderDate) {
  const auto header = message.header();
  const QDateTime sent = header ? header->date() : QDateTime();
  QDateTime arrived = message.internalDate();
  // The header's Received date only stands in when the server gave no valid INTERNALDATE. With
  // neither that nor a sender's date, the result is an invalid QDateTime.
  if (!arrived.isValid() && header) arrived = header->receivedDate();
  if (senderDate) return sent.isValid() ? sent : arrived;
  return arrived.isValid() ? arrived : sent;
}

std::optional<QString> ImapRecordBuilder::messageIdFor(const MCOIMAPMessage& message) {
  const auto header = message.header();
  if (!header) return std::nullopt;
  if (!header->messageID().isEmpty()) return header->messageID();
  return quill::alternativeMessageId(*header);
}

namespace {
// Ends in the suffix of generated ids too, so a place id also passes a test for that suffix, while
// the part before it tells it from ids made out of a header.
const QString kPlaceMark = QStringLiteral(".uid@") + QLatin1String(quill::kGeneratedMessageIdSuffix);
}

QString ImapRecordBuilder::placeMessageId(const QString& accountMail, const QString& folderName, qint64 uidValidity,
                                          qint64 uid) {
  // The line breaks keep the fields apart: without them folder "A1" with UIDVALIDITY 2 and folder
  // "A" with 12 would give the same text for the same UID, and so the same id.
  const QString where = QStringLiteral("%1\n%2\n%3\n%4").arg(accountMail, folderName).arg(uidValidity).arg(uid);
  return quill::returnMD5Hash(where) + kPlaceMark;
}

bool ImapRecordBuilder::isPlaceMessageId(const QString& id) { return id.endsWith(kPlaceMark); }

MCOIMAPMessage ImapRecordBuilder::withMessageId(const MCOIMAPMessage& message, const QString& id) {
  MCOIMAPMessage copy = message;
  // The id is set on a fresh header, so the message passed in keeps its own; a message without a
  // header gets an empty one that holds just the id.
  auto header = std::make_shared<MCOMessageHeader>(message.header() ? *message.header() : MCOMessageHeader());
  header->setMessageID(id);
  copy.setHeader(header);
  return copy;
}

LightModelPtr ImapRecordBuilder::recordFor(const MCOIMAPMessage& message, const AccountPtr& account, bool senderDate) {
  LightModelPtr r = LightModel::initWithAccount(account);
  // The builder takes the record as well, so the record must exist first; when no detail comes
  // back it is dropped rather than returned half made.
  const DetailPtr d = BuildImapDetail(message, r, senderDate);
  if (!d) return nullptr;
  r->set_realExt(d);
  return r;
}

}  // namespace skylark
