// Where the lines of mail end: LF, CR LF, CR CR LF (gateways that add a CR to every CR LF) and a
// lone CR (old Mac mailers, and one stray among other ends) each end a line, mixed as they come.
#pragma once

#include <QByteArray>

#include <cstring>

namespace skylark::MailLineEnds {

// The end of the text of the line that starts at from, and in *next the start of the line after
// it (n when the data ends first).
inline qsizetype lineEnd(const char* d, qsizetype n, qsizetype from, qsizetype* next) {
  const void* lf = std::memchr(d + from, '\n', static_cast<size_t>(n - from));
  const qsizetype lfAt = lf ? static_cast<const char*>(lf) - d : n;
  const void* cr = std::memchr(d + from, '\r', static_cast<size_t>(lfAt - from));
  if (!cr) {
    *next = lf ? lfAt + 1 : n;
    return lfAt;
  }
  const qsizetype crAt = static_cast<const char*>(cr) - d;
  if (lf && (crAt + 1 == lfAt || (crAt + 2 == lfAt && d[crAt + 1] == '\r'))) {
    *next = lfAt + 1;
    return crAt;
  }
  *next = crAt + 1;
  return crAt;
}

// True when the line end between end and next is one a reader that splits at LF alone reads as
// one (LF or CR LF).
inline bool endsInLf(const char* d, qsizetype end, qsizetype next) {
  return (next == end + 1 && d[end] == '\n') || (next == end + 2 && d[end] == '\r' && d[end + 1] == '\n');
}

inline bool startsWithByteOrderMark(const QByteArray& data) { return data.startsWith("\xEF\xBB\xBF"); }

// The bytes with every line end that is no LF or CR LF made an LF.
QByteArray withLfLineEnds(const char* d, qsizetype n);

}  // namespace skylark::MailLineEnds
