// What a message-list fetch asks the server for, as bits. 0 asks only for the UID (and the
// message number that every answer carries). 15 is flags, headers, structure and arrival date;
// 29 takes the whole header block instead of the envelope.
#pragma once

#include <cstdint>

namespace skylark {

enum MCOIMAPMessagesRequestKind : uint32_t {
  MCOIMAPMessagesRequestKindUid = 0,
  MCOIMAPMessagesRequestKindFlags = 1 << 0,
  // ENVELOPE plus the header fields threading, priority and muting read (see kMCOIMAPHeaderFields).
  MCOIMAPMessagesRequestKindHeaders = 1 << 1,
  MCOIMAPMessagesRequestKindStructure = 1 << 2,
  MCOIMAPMessagesRequestKindInternalDate = 1 << 3,
  MCOIMAPMessagesRequestKindFullHeaders = 1 << 4,
  MCOIMAPMessagesRequestKindSize = 1 << 5,
};

// The header fields fetched with the envelope, beside any extra names the caller gives.
inline constexpr const char* kMCOIMAPHeaderFields[] = {"References", "In-Reply-To", "X-Priority"};

}  // namespace skylark
