// The DNS answer reader.
#include "accounts/DnsMessage.h"

#include <algorithm>

namespace skylark {

namespace {

// Walks a DNS answer from front to back: answers skips the questions, steps from record to record
// by their stated lengths and collects the matching ones, and sortRecords puts them in order of
// use. expandName reads the names on the way and reports where each one ended, which is how the
// walk finds the next field.
constexpr qsizetype kHeader = 12;
constexpr int kMaxJumps = 64;
constexpr int kMaxNameBytes = 255;

// Reads two bytes, high byte first: 01 02 gives 258. On failure out keeps its old value.
bool u16(QByteArrayView m, qsizetype at, std::uint16_t* out) {
  if (at < 0 || at + 2 > m.size()) return false;
  *out = std::uint16_t((std::uint8_t(m[at]) << 8) | std::uint8_t(m[at + 1]));
  return true;
}

}  // namespace

// With "example.com" at offset 12, a later "mail" followed by C0 0C expands to "mail.example.com",
// and end lies just behind the C0 0C, not behind the bytes jumped to. The root name gives an empty
// string, not a failure.
std::optional<QString> DnsMessage::expandName(QByteArrayView m, qsizetype offset, qsizetype* end) {
  QByteArray name;
  qsizetype pos = offset;
  qsizetype after = -1;  // where the name ends in the record, set at the first pointer
  int jumps = 0;
  int length = 0;
  while (true) {
    if (pos < 0 || pos >= m.size()) return std::nullopt;
    const std::uint8_t len = std::uint8_t(m[pos]);
    if (len == 0) {
      if (after < 0) after = pos + 1;
      break;
    }
    if ((len & 0xC0) == 0xC0) {
      if (pos + 1 >= m.size()) return std::nullopt;
      if (++jumps > kMaxJumps) return std::nullopt;
      const qsizetype target = ((len & 0x3F) << 8) | std::uint8_t(m[pos + 1]);
      if (after < 0) after = pos + 2;
      // A pointer must lead backwards: together with the jump limit no loop can be followed.
      if (target >= pos) return std::nullopt;
      pos = target;
      continue;
    }
    if ((len & 0xC0) != 0) return std::nullopt;  // the reserved label kinds
    if (pos + 1 + len > m.size()) return std::nullopt;
    length += len + 1;
    if (length > kMaxNameBytes) return std::nullopt;
    if (!name.isEmpty()) name.append('.');
    name.append(m.data() + pos + 1, len);
    pos += 1 + len;
  }
  if (end) *end = after;
  return QString::fromUtf8(name);
}

std::optional<QList<DnsRecord>> DnsMessage::answers(QByteArrayView m, std::uint16_t type) {
  if (m.size() < kHeader) return std::nullopt;
  std::uint16_t qd = 0, an = 0;
  u16(m, 4, &qd);
  u16(m, 6, &an);
  qsizetype pos = kHeader;
  for (int i = 0; i < qd; ++i) {
    qsizetype end = 0;
    if (!expandName(m, pos, &end)) return std::nullopt;
    // Steps over the question's type and class, two bytes each.
    pos = end + 4;
    if (pos > m.size()) return std::nullopt;
  }
  QList<DnsRecord> out;
  for (int i = 0; i < an; ++i) {
    qsizetype end = 0;
    if (!expandName(m, pos, &end)) break;  // the rest cannot be found: stop here
    std::uint16_t rtype = 0, rclass = 0, rdlen = 0;
    // Behind the name come type, class, a four-byte time to live and the data length, at 0, 2, 4
    // and 8; the data starts at 10.
    if (!u16(m, end, &rtype) || !u16(m, end + 2, &rclass) || !u16(m, end + 8, &rdlen)) break;
    const qsizetype rdata = end + 10;
    if (rdata + rdlen > m.size()) break;
    // Moved on before the tests that skip a record, so continue lands on the next one.
    pos = rdata + rdlen;
    if (rclass != kClassIn || rtype != type) continue;
    DnsRecord r;
    r.type = rtype;
    qsizetype nameAt = rdata;
    if (type == kTypeMx) {
      if (rdlen < 3 || !u16(m, rdata, &r.preference)) continue;
      nameAt = rdata + 2;
    } else if (type == kTypeSrv) {
      if (rdlen < 7 || !u16(m, rdata, &r.preference) || !u16(m, rdata + 2, &r.weight) || !u16(m, rdata + 4, &r.port)) continue;
      nameAt = rdata + 6;
    }
    // The name must start inside this record's data.
    const auto target = expandName(m, nameAt);
    if (!target || target->isEmpty()) continue;
    r.target = *target;
    out.append(r);
  }
  return out;
}

void DnsMessage::sortRecords(QList<DnsRecord>& records, std::uint16_t type) {
  // Priority and weight pairs (10,5), (10,60), (5,0) come out as (5,0), (10,60), (10,5).
  std::stable_sort(records.begin(), records.end(), [type](const DnsRecord& a, const DnsRecord& b) {
    if (a.preference != b.preference) return a.preference < b.preference;
    if (type == kTypeSrv) return a.weight > b.weight;
    return false;
  });
}

}  // namespace skylark
