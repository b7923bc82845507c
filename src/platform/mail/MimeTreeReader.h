// Reading raw message bytes with GMime into this layer's header and part tree, within fixed
// bounds on nesting, part count and header fields.
#pragma once

#include "platform/mail/MCOAbstractPart.h"
#include "platform/mail/MCOMessageHeader.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

namespace skylark {

inline constexpr int kMaxMimeDepth = 100;    // deeper parts are dropped and the tree is marked truncated
inline constexpr int kMaxMimeParts = 10000;  // parts past this count are dropped likewise

struct MimeTreeReadResult {
  std::shared_ptr<MCOMessageHeader> header;
  MCOPartPtr mainPart;
  bool truncated = false;
};

namespace MimeTreeReader {

// None when the bytes are no message at all. attachedMessagesWanted names the attached messages
// of the tree that get their bytes as data: only those handed out, so nested attached messages
// are not each written out again (which would grow with the depth).
std::optional<MimeTreeReadResult> read(const QByteArray& data,
                                       const std::function<QList<MCOPartPtr>(const MimeTreeReadResult&)>& attachedMessagesWanted = {});

}  // namespace MimeTreeReader

}  // namespace skylark
