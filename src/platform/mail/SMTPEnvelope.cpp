// Envelope from header fields, read with the layer's lenient address parser.
#include "platform/mail/SMTPEnvelope.h"

#include "platform/mail/MCOAddress.h"
#include "platform/mail/MailError.h"
#include "platform/mail/RawHeaderFields.h"

namespace skylark {

void appendRecipients(QStringList* list, const QStringList& mailboxes) {
  for (const QString& raw : mailboxes) {
    const QString mailbox = raw.trimmed();
    if (mailbox.isEmpty() || list->contains(mailbox, Qt::CaseInsensitive)) continue;
    list->append(mailbox);
  }
}

Error envelopeFromMessage(const QByteArray& data, SMTPEnvelope* envelope) {
  *envelope = {};
  const QList<RawHeaderField> fields = splitRawHeader(data);
  QStringList to, cc, bcc;
  // These point into fields, which must stay unchanged until the Bcc ranges have been cut out
  // below.
  QList<const RawHeaderField*> bccFields;
  for (const RawHeaderField& field : fields) {
    const QByteArray name = field.name.toLower();
    QStringList* target = nullptr;
    if (name == "from") {
      // A second From field counts only while no mailbox has been found in the earlier ones.
      if (envelope->sender.isEmpty()) {
        for (const MCOAddress& a : MCOAddress::addressesWithRFC822String(field.value)) {
          if (!a.mailbox().trimmed().isEmpty()) {
            envelope->sender = a.mailbox().trimmed();
            break;
          }
        }
      }
      continue;
    }
    if (name == "to") target = &to;
    else if (name == "cc") target = &cc;
    else if (name == "bcc") {
      target = &bcc;
      bccFields.append(&field);
    }
    if (!target) continue;
    for (const MCOAddress& a : MCOAddress::addressesWithRFC822String(field.value)) target->append(a.mailbox());
  }
  // Joined only after the whole header is read, so the order is To, Cc, Bcc even when Bcc comes
  // first in the message.
  appendRecipients(&envelope->recipients, to);
  appendRecipients(&envelope->recipients, cc);
  appendRecipients(&envelope->recipients, bcc);

  envelope->wireData = data;
  for (auto it = bccFields.crbegin(); it != bccFields.crend(); ++it)  // from the back: offsets stay valid
    envelope->wireData.remove((*it)->begin, (*it)->end - (*it)->begin);

  // The envelope is already filled as far as possible here, and a message lacking both reports the
  // missing sender.
  if (envelope->sender.isEmpty()) return makeMailError(MailErrorNoSender);
  if (envelope->recipients.isEmpty()) return makeMailError(MailErrorNoRecipient);
  return Error::none();
}

}  // namespace skylark
