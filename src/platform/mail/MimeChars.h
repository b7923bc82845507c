// Character classes, hexadecimal digits and base64 as the MIME readers of this layer see them.
#pragma once

#include <QByteArray>

namespace skylark::MimeChars {

// A blank between header tokens; line ends count once the header is unfolded.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of a hexadecimal digit, or -1.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Base64 as mail really carries it: characters outside the alphabet are skipped, and a final
// quantum without its "=" padding still gives all its bytes. "=" ends a quantum, so pieces
// encoded apart and glued together decode each in full. urlSafe also takes "-" and "_" (for 62
// and 63), which some mailers write in encoded words.
inline QByteArray decodeBase64(const char* in, qsizetype size, bool urlSafe = false) {
  static constexpr auto table = [] {
    struct T { signed char v[256]; } t{};
    for (int i = 0; i < 256; ++i) t.v[i] = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t.v[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
  }();
  QByteArray out(size / 4 * 3 + 3, Qt::Uninitialized);
  char* o = out.data();
  unsigned int bits = 0;
  int count = 0;  // sextets in the current quantum
  for (qsizetype i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    int v = table.v[c];
    if (v < 0) {
      if (c == '=') {
        // The bytes of a partial quantum are already out; the rest of its bits are padding.
        count = 0;
        bits = 0;
        continue;
      }
      if (!urlSafe) continue;
      if (c == '-') v = 62;
      else if (c == '_') v = 63;
      else continue;
    }
    bits = (bits << 6) | static_cast<unsigned int>(v);
    ++count;
    // A byte is complete after the 2nd, 3rd and 4th sextet of a quantum.
    if (count == 2) *o++ = static_cast<char>(bits >> 4);
    else if (count == 3) *o++ = static_cast<char>(bits >> 2);
    else if (count == 4) {
      *o++ = static_cast<char>(bits);
      count = 0;
      bits = 0;
    }
  }
  out.truncate(o - out.constData());
  return out;
}

}  // namespace skylark::MimeChars
