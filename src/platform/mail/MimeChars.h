// Character classes and hexadecimal digits as the MIME header readers of this layer see them.
#pragma once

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

}  // namespace skylark::MimeChars
