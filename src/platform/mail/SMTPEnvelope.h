// The SMTP envelope of a message taken from its own header: who sends, who receives, and the
// bytes to put on the wire (without the Bcc field, which must not reach the recipients).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/foundation/Error.h"

namespace skylark {

struct SMTPEnvelope {
  QString sender;          // the first From mailbox
  QStringList recipients;  // To, Cc and Bcc mailboxes in that order, each once (case ignored)
  QByteArray wireData;     // the data with every top-level Bcc field cut out, other bytes as given
};

// MailErrorNoSender or MailErrorNoRecipient when the header lacks them.
Error envelopeFromMessage(const QByteArray& data, SMTPEnvelope* envelope);

// Adds mailboxes to a recipient list, skipping empty ones and those already there (case ignored).
void appendRecipients(QStringList* list, const QStringList& mailboxes);

}  // namespace skylark
