// Reading mail whose lines end in a bare CR.
#include "platform/mail/MailLineEnds.h"

#include <cstring>

namespace skylark::MailLineEnds {

bool endInBareCR(const QByteArray& data) {
  const char* d = data.constData();
  const qsizetype n = data.size();
  const void* lf = std::memchr(d, '\n', static_cast<size_t>(n));
  const qsizetype headerEnd = lf ? static_cast<const char*>(lf) - d : n;  // no LF may come first
  const void* cr = std::memchr(d, '\r', static_cast<size_t>(headerEnd));
  if (!cr) return false;
  const qsizetype firstCR = static_cast<const char*>(cr) - d;
  if (firstCR + 1 < n && d[firstCR + 1] == '\n') return false;
  // The header's empty line ("CR CR") must come before any LF: a header of CR LF lines with a
  // stray CR in a value is no CR-only message.
  for (qsizetype i = firstCR; i + 1 < headerEnd; ++i)
    if (d[i] == '\r' && d[i + 1] == '\r') return true;
  return !lf;  // a header alone, without a body
}

QByteArray bareCRsToLF(QByteArray data) {
  char* d = data.data();
  const qsizetype n = data.size();
  for (qsizetype i = 0; i < n; ++i)
    if (d[i] == '\r' && !(i + 1 < n && d[i + 1] == '\n')) d[i] = '\n';
  return data;
}

}  // namespace skylark::MailLineEnds
