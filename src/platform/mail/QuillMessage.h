// Questions the back ends and the detail builder ask of any parsed or fetched message: is a part
// one of its attachments, where is its calendar data, and which Message-ID stands in for a
// missing one.
#pragma once

#include "platform/mail/MCOAbstractMessage.h"
#include "platform/mail/MCOMessageHeader.h"

#include <optional>

namespace skylark::quill {

// True when an attachment or inline HTML attachment of the message has the part's unique id.
bool PartIsInAttachments(const MCOAbstractMessage& message, const MCOPartPtr& part);

// The message's MIME tree, or none for a message type that has none.
MCOPartPtr mainPartAvaible(const MCOAbstractMessage& message);

// The text/calendar leaves of the message, in document order (attached messages not entered).
QList<MCOPartPtr> CalendarParts(const MCOAbstractMessage& message);

// The leaves of that MIME type below a multipart, depth first; a leaf given itself finds nothing.
QList<MCOPartPtr> Parts(const MCOPartPtr& part, const QString& forMime);

// The header's text form, the input of the generated Message-ID.
QString allHeaderString(const MCOMessageHeader& header);

// The Message-ID used for a message that has none: the MD5 of the header text as 32 lower-case
// hex digits, then "@VadozaruZozuruder.ar". None when the header text is empty.
std::optional<QString> alternativeMessageId(const MCOMessageHeader& header);

// How other components recognise a generated id.
inline constexpr const char kGeneratedMessageIdSuffix[] = "VadozaruZozuruder.ar";

}  // namespace skylark::quill
