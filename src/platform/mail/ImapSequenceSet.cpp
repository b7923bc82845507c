// Index sets in their IMAP wire form.
#include "platform/mail/ImapSequenceSet.h"

#include <libetpan/libetpan.h>

namespace skylark {

namespace {
// One range as 32-bit wire numbers; last 0 means "*". False when nothing of it fits in 32 bits.
bool wireRange(const MCORange& r, uint32_t* first, uint32_t* last) {
  // Zero is no valid index on the wire and stands for "*" here, so a range from 0 starts at 1: 0
  // to 5 becomes 1:5.
  uint64_t lo = r.location == 0 ? 1 : r.location;
  if (lo > UINT32_MAX) return false;
  uint64_t hi = r.lastIndex();
  *first = uint32_t(lo);
  *last = hi >= UINT32_MAX ? 0 : uint32_t(hi);
  if (*last != 0 && *last < *first) return false;
  return true;
}

// (3, 7) gives "3:7", (9, 9) gives "9" and (5, 0) gives "5:*".
void appendWire(QByteArray& out, uint32_t first, uint32_t last) {
  out += QByteArray::number(first);
  if (last == 0)
    out += ":*";
  else if (last != first) {
    out += ':';
    out += QByteArray::number(last);
  }
}
}  // namespace

QByteArray IMAPSequenceSetString(const MCOIndexSet& set) {
  QByteArray out;
  for (const MCORange& r : set.allRanges()) {
    uint32_t first, last;
    if (!wireRange(r, &first, &last)) continue;
    if (!out.isEmpty()) out += ',';
    appendWire(out, first, last);
  }
  return out;
}

std::vector<MCOIndexSet> IMAPSplitSequenceSet(const MCOIndexSet& set, int maxLength) {
  std::vector<MCOIndexSet> pieces;
  MCOIndexSet current;
  qsizetype length = 0;
  for (const MCORange& r : set.allRanges()) {
    uint32_t first, last;
    if (!wireRange(r, &first, &last)) continue;
    QByteArray one;
    appendWire(one, first, last);
    // The 1 is the comma. With maxLength 7, "3:7" and "9" share a piece (3+1+1=5), but "12:20"
    // would make 11 and starts the next. An empty piece takes its range whatever the length, so an
    // overlong one stands alone.
    if (!current.isEmpty() && length + 1 + one.size() > maxLength) {
      pieces.push_back(std::move(current));
      current = MCOIndexSet();
      length = 0;
    }
    length += (length ? 1 : 0) + one.size();
    current.addRange(r);
  }
  if (!current.isEmpty()) pieces.push_back(std::move(current));
  return pieces;
}

mailimap_set* IMAPNewMailimapSet(const MCOIndexSet& set) {
  mailimap_set* out = mailimap_set_new_empty();
  if (!out) return nullptr;
  for (const MCORange& r : set.allRanges()) {
    uint32_t first, last;
    if (!wireRange(r, &first, &last)) continue;
    if (mailimap_set_add_interval(out, first, last) != MAILIMAP_NO_ERROR) {
      mailimap_set_free(out);
      return nullptr;
    }
  }
  // Also reached when the set had ranges but wireRange refused them all.
  if (clist_isempty(out->set_list)) {
    mailimap_set_free(out);
    return nullptr;
  }
  return out;
}

std::vector<uint32_t> IMAPIndexesOfMailimapSet(const mailimap_set* set, size_t limit) {
  std::vector<uint32_t> out;
  if (!set || !set->set_list) return out;
  for (clistiter* it = clist_begin(set->set_list); it; it = clist_next(it)) {
    auto* item = static_cast<mailimap_set_item*>(clist_content(it));
    if (!item) continue;
    uint32_t a = item->set_first, b = item->set_last;
    // Drops what earlier items already added, so no partial list passes for the whole.
    if (a == 0 || b == 0) return {};
    // IMAP lets a range be written backwards: 7:3 means 3:7.
    if (b < a) std::swap(a, b);
    // A 32-bit counter would wrap to 0 after 4294967295 and never end the loop.
    for (uint64_t n = a; n <= b; ++n) {
      // At the limit the list is cut without a sign to the caller, and later items are not looked
      // at, even a "*".
      if (out.size() >= limit) return out;
      out.push_back(uint32_t(n));
    }
  }
  return out;
}

}  // namespace skylark
