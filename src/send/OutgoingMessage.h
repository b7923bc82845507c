// A message on its way into the outbox, as values: who sends it, to whom, what it says and what
// it answers. Built once into the bytes of the spool; the Message-ID and the date are fixed then
// and kept for every later try.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "platform/foundation/Error.h"
#include "platform/mail/MCOAddress.h"
#include "platform/mail/MCOAttachment.h"

namespace skylark {

// A file that goes with a message, read from its place only when the message is written.
struct OutgoingFile {
  QString path;
  QString fileName;     // the name the part carries; the file's own name when empty
  QString contentType;  // from the name when empty
  bool isInline = false;  // an image of the HTML body, named there by its file URL or by "cid:"
  QString contentId;    // an inline part's; a new one when empty
};

struct OutgoingMessage {
  qint64 accRowId = 0;        // the sending account's row id
  QString identityName;       // From, as the identity's settings give it
  QString identityAddress;
  bool identityIsAlias = false;  // the identity is the account's alias of that address
  QList<MCOAddress> to, cc, bcc;
  QString subject;
  QString text;                 // the plain body
  std::optional<QString> html;  // with it the message is multipart/alternative
  QList<MCOAttachmentPtr> attachments;
  // Files streamed into the message after `attachments`; an inline one replaces its file URL in
  // the HTML by its Content-ID.
  QList<OutgoingFile> files;
  // Extensions (lower case, no dot) an inline part's name loses: names a reader would run.
  QStringList forbiddenExtensions;
  QStringList inReplyTo, references;
  qint64 composerType = 0;      // 7: a quick reply
  qint64 repliedByRowid = 0;    // the answered message's row id (0 none)
  qint64 threadid = 0;
  QString messageId;            // empty: a new one from the identity's domain
  QDateTime date;               // invalid: now
  int priority = 0;             // 0 normal, 1 low, 2 high
  // A redirect: the redirected message as it was received. The data is that source under a
  // Resent block (RedirectBuilder), and it goes to `to`, `cc` and `bcc` by an explicit envelope
  // kept with the row, never by what its header names.
  std::optional<QByteArray> redirectSource;
};

// Who a message goes to when its header does not say it (a redirect's): the identity's address
// and every recipient's mailbox.
struct SmtpEnvelope {
  QString from;
  QStringList recipients;
  // One mailbox a line, the sender first; what parse reads back (nothing when it is not one).
  QByteArray text() const;
  static std::optional<SmtpEnvelope> parse(const QByteArray& text);
};
// The explicit envelope of a message that needs one (a redirect), else nothing.
std::optional<SmtpEnvelope> envelopeOf(const OutgoingMessage& message);

// The mailbox as it goes on the wire: its domain in A-labels; empty when the domain cannot be.
QString wireMailbox(const QString& mailbox);
// The lists as they go on the wire (wireMailbox of each mailbox).
QList<MCOAddress> onWire(const QList<MCOAddress>& list);
// The mailboxes of the lists that cannot be sent to: no address, or one this program cannot
// send; those whose local part is not ASCII go to `international` instead (no SMTPUTF8 here).
QStringList unsendableMailboxes(const QList<QList<MCOAddress>>& lists, QStringList* international);

// The "X-Priority" value of a priority code: "4" low, "2" high, none for normal or any other.
QString xPriorityValue(int priority);

// The message's bytes as they are kept in the spool and in Sent (Bcc included); every header
// value passes HeaderValue. Fills in `messageId` and `date` when they were empty.
QByteArray buildOutgoing(OutgoingMessage& message, Error* error = nullptr);
// The same bytes written into the file at `path` (made or emptied, not synced), the files
// streamed from their places: memory stays small whatever their size. `size` gets the bytes.
Error buildOutgoingInto(OutgoingMessage& message, const QString& path, qint64* size = nullptr);
// The HTML with each inline file's URL (src="file://…") made its part's "cid:" (a file whose
// "cid:" the HTML names already stays as it is), the inline files it names nowhere left out, and every other
// file URL left in it removed: a file name or a folder of this computer never leaves with the
// message. `removed` gets the URLs taken out.
QString htmlForSending(const QString& html, QList<OutgoingFile>& inlineFiles, QStringList* removed = nullptr);

// References for an answer to a message with these fields: its References, else its In-Reply-To
// (one id), then its own Message-ID; the first id and the last 19 are kept.
QStringList referencesForAnswer(const QStringList& references, const QStringList& inReplyTo, const QString& messageId);

}  // namespace skylark
