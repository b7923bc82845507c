// Message flags in the system's own bits, how they map to IMAP flags and keywords, and the
// mark codes of flag changes. The forwarded flag is the keyword "$Forwarded" on the wire.
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

struct mailimap_flag_list;
struct mailimap_msg_att_dynamic;

namespace skylark {

enum MCOMessageFlag : uint32_t {
  MCOMessageFlagNone = 0,
  MCOMessageFlagAnswered = 0x01,
  MCOMessageFlagSeen = 0x02,
  MCOMessageFlagFlagged = 0x04,
  MCOMessageFlagDeleted = 0x08,
  MCOMessageFlagDraft = 0x10,
  MCOMessageFlagForwarded = 0x40,
};
inline constexpr uint32_t kMCOMessageFlagsKnown = MCOMessageFlagAnswered | MCOMessageFlagSeen | MCOMessageFlagFlagged |
                                                MCOMessageFlagDeleted | MCOMessageFlagDraft | MCOMessageFlagForwarded;

enum class MCOIMAPStoreFlagsRequestKind { Add = 0, Remove = 1, Set = 2 };

// One flag change as a mark code names it.
struct MCOIMAPMarkRequest {
  MCOIMAPStoreFlagsRequestKind kind = MCOIMAPStoreFlagsRequestKind::Add;
  uint32_t flags = MCOMessageFlagNone;  // none: the store is still sent, with no flag
};

// 1/2 remove/add seen, 3/4 add/remove flagged, 9/10 add/remove deleted, 11/12 add/remove answered,
// 13/14 add/remove forwarded; any other code names no flag.
MCOIMAPMarkRequest IMAPMarkRequestForCode(int64_t markCode);

// The bits of one message's flag atoms and keywords (case-insensitive; "$Forwarded" and
// "Forwarded" both read as forwarded). Unknown keywords are ignored.
uint32_t IMAPFlagsFromNames(const QList<QByteArray>& names);
uint32_t IMAPFlagForName(const char* name, size_t length);
uint32_t IMAPFlagsFromFetch(const mailimap_msg_att_dynamic* dynamic);

// The flag names a store sends. Keywords (forwarded) are left out when the folder's
// PERMANENTFLAGS does not allow new keywords.
QList<QByteArray> IMAPFlagNames(uint32_t flags, bool keywordsAllowed);

// A newly made libetpan flag list for the given bits (caller frees it).
mailimap_flag_list* IMAPNewFlagList(uint32_t flags, bool keywordsAllowed);

}  // namespace skylark
