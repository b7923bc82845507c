// An IMAP BODYSTRUCTURE made into this layer's MIME tree, numbered and described as the parser
// numbers and describes the same message, so both give the same attachments with the same ids;
// and an ENVELOPE made into a header. Both read the views of a response's node tree.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/mail/ImapResponseReader.h"
#include "platform/mail/MCOAbstractPart.h"
#include "platform/mail/MCOMessageHeader.h"

namespace skylark {

// The root part of the structure at node (none for NIL or a structure of an unknown shape).
// More parts than the limits allow refuse the whole structure with MailErrorParse.
Error ImapPartFromBodyStructure(const ImapNodeTree& tree, uint32_t node, const ImapReadLimits& limits, MCOPartPtr* root);

// The header an ENVELOPE tells (none at node: only the extra fields), with the extra raw fields
// (name, raw value) appended and read too; the envelope's addresses are taken as it split them.
// Undeclared 8-bit text is read in bodyCharset (declaredBodyCharset of the message's structure)
// when it fits, else in the charset guessed over all of it together.
std::shared_ptr<MCOMessageHeader> ImapHeaderFromEnvelope(const ImapNodeTree& tree, uint32_t envelope,
                                                        QList<MCOHeaderField> extraFields,
                                                        const QByteArray& bodyCharset = {});

// Header text of a response: plain printable ASCII as it stands, anything else through the
// header decoder (encoded words, 8-bit bytes in rawCharset as MimeHeaderText reads them, folding).
QString ImapDecodedText(std::string_view raw, const QByteArray& rawCharset = {});

}  // namespace skylark
