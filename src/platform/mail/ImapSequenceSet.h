// Index sets on the IMAP wire: kept as compressed ranges ("3:7,9"), an open end stays "*"
// (never expanded), and long sets are cut so no command passes the server's line limit.
#pragma once

#include "platform/mail/MCOIndexSet.h"

#include <QByteArray>
#include <vector>

struct mailimap_set;

namespace skylark {

// Keeps commands well under the 8,192 octets servers are asked to accept.
inline constexpr int kIMAPMaxSetLength = 7000;

// The set in IMAP syntax; indexes past 32 bits are clipped, a range reaching kMCORangeMax is "n:*".
QByteArray IMAPSequenceSetString(const MCOIndexSet& set);

// The set cut into pieces whose text is at most maxLength (a single range is never cut).
std::vector<MCOIndexSet> IMAPSplitSequenceSet(const MCOIndexSet& set, int maxLength = kIMAPMaxSetLength);

// A new libetpan set of the same indexes (caller frees); nullptr for an empty set or no memory.
mailimap_set* IMAPNewMailimapSet(const MCOIndexSet& set);

// Every index of a libetpan set (as a COPYUID or APPENDUID answer gives it), in order; an open
// end ("*") cannot be listed and gives an empty result.
std::vector<uint32_t> IMAPIndexesOfMailimapSet(const mailimap_set* set, size_t limit);

}  // namespace skylark
