// IMAP's modified UTF-7 (RFC 3501, 5.1.3), the form of mailbox names on the wire.
#include "platform/foundation/Utf7.h"

namespace skylark::quill {

namespace {
// Converts mailbox names between QString and their wire form, in both directions. Encoding copies
// printable ASCII through and packs each run of other UTF-16 units into six-bit digits taken from
// this table; decoding turns the digits back through SextetOf. Both keep the bits in a 32-bit
// accumulator beside a count of those not yet used, and both give nullopt instead of a partial
// result.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

bool Printable(char16_t c) { return c >= 0x20 && c <= 0x7e; }
}  // namespace

std::optional<QByteArray> ToModifiedUtf7(const QString& name) {
  QByteArray out;
  out.reserve(name.size() + 8);
  const qsizetype n = name.size();
  for (qsizetype i = 0; i < n;) {
    const char16_t c = name[i].unicode();
    if (c == u'&') {
      out += "&-";
      ++i;
      continue;
    }
    if (Printable(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One shift covers the whole run up to the next printable character. For U+00E9 the 16 bits
    // give the sextets 0, 14 and, after padding, 36, so the output is "&AOk-".
    out += '&';
    quint32 bits = 0;
    int count = 0;
    for (; i < n && !Printable(name[i].unicode()); ++i) {
      const char16_t unit = name[i].unicode();
      if (QChar::isHighSurrogate(unit)) {
        if (i + 1 >= n || !QChar::isLowSurrogate(name[i + 1].unicode())) return std::nullopt;
      } else if (QChar::isLowSurrogate(unit)) {
        if (i == 0 || !QChar::isHighSurrogate(name[i - 1].unicode())) return std::nullopt;
      }
      // At most four bits wait from the unit before, so twenty are live at once; older ones may
      // fall off the top.
      bits = (bits << 16) | unit;
      count += 16;
      while (count >= 6) {
        count -= 6;
        out += kAlphabet[(bits >> count) & 0x3f];
      }
    }
    // Two or four bits can be left over: zeros on the right fill the last digit.
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3f];
    out += '-';
  }
  return out;
}

std::optional<QString> FromModifiedUtf7(const QByteArray& encoded) {
  QString out;
  out.reserve(encoded.size());
  const qsizetype n = encoded.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = encoded[i];
    if (!Printable(static_cast<unsigned char>(c))) return std::nullopt;
    if (c != '&') {
      out += QChar(static_cast<char16_t>(c));
      continue;
    }
    // An "&" as the last byte leaves i at n: the loop below does not run and the closing check
    // refuses the input.
    ++i;
    if (i < n && encoded[i] == '-') {
      out += u'&';
      continue;
    }
    quint32 bits = 0;
    int count = 0;
    qsizetype units = 0;
    for (; i < n && encoded[i] != '-'; ++i) {
      const int sextet = SextetOf(encoded[i]);
      if (sextet < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<quint32>(sextet);
      count += 6;
      if (count >= 16) {
        count -= 16;
        const char16_t unit = static_cast<char16_t>((bits >> count) & 0xffff);
        if (Printable(unit)) return std::nullopt;  // must have been written as itself
        out += QChar(unit);
        ++units;
      }
    }
    // The shift must be closed, hold something, and end on whole code units with zero padding.
    if (i >= n || units == 0 || count >= 6 || (bits & ((1u << count) - 1)) != 0) return std::nullopt;
  }
  // Every surrogate must be one half of a pair.
  for (qsizetype k = 0; k < out.size(); ++k) {
    const char16_t unit = out[k].unicode();
    if (QChar::isHighSurrogate(unit)) {
      if (k + 1 >= out.size() || !QChar::isLowSurrogate(out[k + 1].unicode())) return std::nullopt;
      // Steps over the low half, which would otherwise be taken for a lone one.
      ++k;
    } else if (QChar::isLowSurrogate(unit)) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace skylark::quill
