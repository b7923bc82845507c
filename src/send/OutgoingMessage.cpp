// Building an outgoing message once.
#include "send/OutgoingMessage.h"

#include "core/Info.h"
#include "platform/mail/HeaderValue.h"
#include "platform/mail/MCOMessageBuilder.h"
#include "platform/mail/MCOMessageHeader.h"
#include "platform/mail/SLProxy.h"

namespace skylark {

QByteArray buildOutgoing(OutgoingMessage& m, Error* error) {
  if (m.messageId.isEmpty()) m.messageId = SLProxy::shared().messageIdFor(m.identityAddress);
  if (!m.date.isValid()) m.date = QDateTime::currentDateTime();
  auto header = std::make_shared<MCOMessageHeader>();
  header->setMessageID(m.messageId);
  header->setDate(m.date);
  header->setFrom(MCOAddress::addressWithDisplayName(HeaderValue::text(m.identityName), m.identityAddress));
  header->setTo(m.to);
  header->setCc(m.cc);
  header->setBcc(m.bcc);
  header->setSubject(HeaderValue::text(m.subject));
  header->setInReplyTo(HeaderValue::msgIds(m.inReplyTo));
  header->setReferences(HeaderValue::msgIds(m.references));
  header->setUserAgent(Info::sharedInfo().appVersion().isEmpty() ? QStringLiteral("Skylark") : QStringLiteral("Skylark %1").arg(Info::sharedInfo().appVersion()));
  if (const QString priority = xPriorityValue(m.priority); !priority.isEmpty())
    header->setExtraHeaderValue(HeaderValue::text(priority), QStringLiteral("X-Priority"));
  MCOMessageBuilder builder;
  builder.setHeader(header);
  builder.setTextBody(m.text.isNull() ? QStringLiteral("") : m.text);
  if (m.html) builder.setHTMLBody(*m.html);
  builder.setAttachments(m.attachments);
  return builder.data(error);
}

QString xPriorityValue(int priority) {
  switch (priority) {
    case 1: return QStringLiteral("4");
    case 2: return QStringLiteral("2");
    default: return {};
  }
}

QStringList referencesForAnswer(const QStringList& references, const QStringList& inReplyTo, const QString& messageId) {
  QStringList ids = HeaderValue::msgIds(references);
  if (ids.isEmpty()) {
    const QStringList parent = HeaderValue::msgIds(inReplyTo);
    if (!parent.isEmpty()) ids << parent.first();
  }
  if (const auto own = HeaderValue::msgId(messageId)) ids << *own;
  if (ids.size() > 20) ids = QStringList{ids.first()} + ids.mid(ids.size() - 19);
  return ids;
}

}  // namespace skylark
