// An IMAP BODYSTRUCTURE made into this layer's MIME tree, numbered and described as the parser
// numbers and describes the same message, so both give the same attachments with the same ids.
#pragma once

#include "platform/mail/MCOAbstractPart.h"

struct mailimap_body;
struct mailimap_envelope;

namespace skylark {

class MCOMessageHeader;

// The root part; none for a structure that is missing or unusable. Depth and part count are
// bounded as for parsed messages (what lies beyond is dropped).
MCOPartPtr ImapPartFromBodyStructure(const mailimap_body* body);

// The header an ENVELOPE tells, with the extra raw fields (name, raw value) appended.
std::shared_ptr<MCOMessageHeader> ImapHeaderFromEnvelope(const mailimap_envelope* envelope,
                                                        const QList<QPair<QByteArray, QByteArray>>& extraFields);

}  // namespace skylark
