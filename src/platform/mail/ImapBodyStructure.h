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
std::shared_ptr<MCOMessageHeader> ImapHeaderFromEnvelope(const ImapNodeTree& tree, uint32_t envelope,
                                                        QList<MCOHeaderField> extraFields);

// Header text of a response: plain printable ASCII as it stands, anything else through the
// header decoder (encoded words, 8-bit bytes, folding).
QString ImapDecodedText(std::string_view raw);

}  // namespace skylark
