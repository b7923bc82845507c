// Mail's line ends, mixed as they come.
#include "platform/mail/MailLineEnds.h"

namespace skylark::MailLineEnds {

// Copies line by line through lineEnd: LF and CR LF stay, a lone CR or CR CR LF becomes one LF,
// and a last line without an end gets none.
QByteArray withLfLineEnds(const char* d, qsizetype n) {
  if (!std::memchr(d, '\r', static_cast<size_t>(n))) return QByteArray(d, n);
  QByteArray out;
  out.reserve(n);
  for (qsizetype pos = 0; pos < n;) {
    qsizetype next;
    const qsizetype end = lineEnd(d, n, pos, &next);
    if (endsInLf(d, end, next) || next == end) {
      out.append(d + pos, next - pos);
    } else {
      out.append(d + pos, end - pos);
      out += '\n';
    }
    pos = next;
  }
  return out;
}

}  // namespace skylark::MailLineEnds
