// Sorting a message's MIME tree into what the reader shows as body, the attachments and the
// inline attachments. It reads only what a BODYSTRUCTURE also tells (types, names, ids,
// dispositions, parameters), so a parsed message and the same message fetched over IMAP
// give the same lists with the same ids.
#pragma once

#include "platform/mail/MCOAbstractPart.h"

#include <QList>

namespace skylark {

struct MCOPartClassification {
  QList<MCOPartPtr> attachments;            // in document order
  QList<MCOPartPtr> htmlInlineAttachments;  // the non-root parts of multipart/related
  QList<MCOPartPtr> plainTextParts;         // text/plain leaves that make the plain body
  QList<MCOPartPtr> renderedParts;          // text/plain and text/html leaves shown, in order
};

// Rules: a text/plain or text/html leaf without a file name and not marked as an attachment is
// body text, any other leaf an attachment; an attached message is an attachment and is not
// entered; multipart/related shows its root (the "start" part, else the first) and its other
// leaves are inline attachments; multipart/alternative shows its last HTML alternative (else
// its last plain one, else its last part), takes the plain body from its first plain
// alternative, and its other alternatives are neither body nor attachment; every other
// multipart (mixed, digest, signed, encrypted, report, unknown) contributes all its parts in
// order, so signatures and encrypted payloads are attachments with their bytes untouched.
MCOPartClassification classifyParts(const MCOPartPtr& mainPart);

// True for a leaf the rules above count as body text.
bool isBodyTextPart(const MCOAbstractPart& part);

// The first text leaf a reader shows of a body, not looking into attached messages; none
// when there is none.
const MCOAbstractPart* firstBodyText(const MCOPartPtr& mainPart);

// The charset the body's first text declares, as the converter name, for the 8-bit header
// text the sender wrote with it: empty when it declares none, an unknown one, UTF-8 or ASCII
// (which say nothing of legacy bytes in a header).
QByteArray declaredBodyCharset(const MCOPartPtr& mainPart);

}  // namespace skylark
