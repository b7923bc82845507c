// Building an outgoing message once.
#include "send/OutgoingMessage.h"

#include "core/Info.h"
#include "core/QuillHtml.h"
#include "platform/mail/HeaderValue.h"
#include "platform/mail/MCOMessageBuilder.h"
#include "platform/mail/MCOMessageHeader.h"
#include "platform/mail/SLProxy.h"
#include "send/RedirectBuilder.h"

#include <QUrl>

namespace skylark {

QByteArray buildOutgoing(OutgoingMessage& m, Error* error) {
  if (m.messageId.isEmpty()) m.messageId = SLProxy::shared().messageIdFor(m.identityAddress);
  if (!m.date.isValid()) m.date = QDateTime::currentDateTime();
  if (m.redirectSource) {
    if (m.redirectSource->isEmpty()) {
      if (error) *error = Error(kSkylarkErrorDomain, 1, QStringLiteral("The redirected message has no source"));
      return {};
    }
    redirect::Block block;
    block.from = MCOAddress::addressWithDisplayName(m.identityName, m.identityAddress);
    block.to = m.to;
    block.cc = m.cc;
    block.date = m.date;
    block.messageId = m.messageId;
    return redirect::build(*m.redirectSource, block);
  }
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

QByteArray SmtpEnvelope::text() const {
  QByteArray out = from.toUtf8() + '\n';
  for (const QString& r : recipients) out += r.toUtf8() + '\n';
  return out;
}

std::optional<SmtpEnvelope> SmtpEnvelope::parse(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.size() < 2) return std::nullopt;
  SmtpEnvelope e;
  e.from = QString::fromUtf8(lines.takeFirst());
  for (const QByteArray& l : lines) {
    if (l.isEmpty() || !l.contains('@')) return std::nullopt;
    e.recipients << QString::fromUtf8(l);
  }
  return e;
}

std::optional<SmtpEnvelope> envelopeOf(const OutgoingMessage& m) {
  if (!m.redirectSource) return std::nullopt;
  SmtpEnvelope e;
  // A mailbox is one word: what could end a line or an SMTP command never gets in.
  const auto mailbox = [](const QString& a) { return HeaderValue::text(a).remove(u' '); };
  e.from = mailbox(m.identityAddress);
  for (const QList<MCOAddress>* list : {&m.to, &m.cc, &m.bcc})
    for (const MCOAddress& a : *list)
      if (const QString box = mailbox(a.mailbox()); !box.isEmpty() && !e.recipients.contains(box, Qt::CaseInsensitive)) e.recipients << box;
  return e;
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

namespace {

bool asciiOnly(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() > 0x7f) return false;
  return true;
}

}  // namespace

QString wireMailbox(const QString& mailbox) {
  const qsizetype at = mailbox.lastIndexOf(u'@');
  if (at <= 0) return {};
  const QString domain = mailbox.mid(at + 1);
  if (asciiOnly(domain)) return mailbox;
  const QByteArray ace = QUrl::toAce(domain);
  if (ace.isEmpty()) return {};
  return mailbox.left(at + 1) + QString::fromLatin1(ace);
}

QList<MCOAddress> onWire(const QList<MCOAddress>& list) {
  QList<MCOAddress> out;
  for (MCOAddress a : list) {
    a.setMailbox(wireMailbox(a.mailbox()));
    out << a;
  }
  return out;
}

QStringList unsendableMailboxes(const QList<QList<MCOAddress>>& lists, QStringList* international) {
  QStringList invalid;
  for (const QList<MCOAddress>& list : lists)
    for (const MCOAddress& a : list) {
      const QString mailbox = a.mailbox();
      const qsizetype at = mailbox.lastIndexOf(u'@');
      if (at > 0 && !asciiOnly(mailbox.left(at))) {
        if (international) *international << mailbox;
        continue;
      }
      const QString wire = wireMailbox(mailbox);
      if (wire.isEmpty() || !quill::validateEmailSpecialChars(wire.toLower())) invalid << mailbox;
    }
  return invalid;
}

}  // namespace skylark
