// Records of fetched IMAP messages, from the header and the fetch's uid, flags and structure.
#include "backends/imap/ImapRecordBuilder.h"

#include "model/AddressModel.h"
#include "model/LightModelExtension.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/QuillMessage.h"

namespace skylark {

namespace {
QList<AddressPtr> addresses(const QList<MCOAddress>& list) {
  QList<AddressPtr> out;
  out.reserve(list.size());
  for (const MCOAddress& a : list) out << AddressModel::initWithMCOAddress(a);
  return out;
}
}  // namespace

QDateTime ImapRecordBuilder::recordDate(const MCOIMAPMessage& message, bool senderDate) {
  const auto header = message.header();
  const QDateTime sent = header ? header->date() : QDateTime();
  QDateTime arrived = message.internalDate();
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

LightModelPtr ImapRecordBuilder::recordFor(const MCOIMAPMessage& message, const AccountPtr& account, bool senderDate) {
  const auto header = message.header();
  const std::optional<QString> messageId = messageIdFor(message);
  if (!header || !messageId || messageId->isEmpty()) return nullptr;

  LightModelPtr r = LightModel::initWithAccount(account);
  DetailPtr d = LightModelExtension::initWithLightModel(r);
  d->fullLoaded.store(true);
  d->messageId.set(*messageId);
  if (header->hasSubject()) d->_subject.set(header->subject());
  const QDateTime sent = header->date();
  QDateTime arrived = message.internalDate().isValid() ? message.internalDate() : header->receivedDate();
  d->senderDatey.set(sent.isValid() ? sent : arrived);
  d->rcvDatey.set(arrived.isValid() ? arrived : sent);
  r->setSenderDate(recordDate(message, senderDate));
  if (header->from()) d->addr.set(AddressModel::initWithMCOAddress(*header->from()));
  d->to.set(addresses(header->to()));
  d->cc.set(addresses(header->cc()));
  d->bcc.set(addresses(header->bcc()));
  d->replyTo.set(addresses(header->replyTo()));
  d->reference.set(header->references());
  d->inReplyTo.set(header->inReplyTo());
  const QString priority = header->headerValueForName(QStringLiteral("X-Priority")).trimmed();
  if (!priority.isEmpty()) d->xPriority.store(priority.left(1).toLongLong());
  d->tempUid.store(qint64(message.uid()));
  d->flags.store(qint64(message.flags() & kMCOMessageFlagsKnown));
  r->setAttachmentCount(message.attachments().size());
  r->set_realExt(d);
  return r;
}

}  // namespace skylark
