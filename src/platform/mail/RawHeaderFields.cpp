// Top-level header splitting on raw bytes (CRLF, bare LF or bare CR line ends).
#include "platform/mail/RawHeaderFields.h"

#include "platform/mail/MailLineEnds.h"

namespace skylark {

QList<RawHeaderField> splitRawHeader(const QByteArray& data, qsizetype* bodyStart) {
  // Lines ending in bare CRs are read as LF lines; the offsets are those of the data.
  if (MailLineEnds::endInBareCR(data)) return splitRawHeader(MailLineEnds::bareCRsToLF(data), bodyStart);
  QList<RawHeaderField> fields;
  const qsizetype n = data.size();
  qsizetype pos = 0;
  qsizetype lastContentEnd = 0;  // where the last field's text stops, before its line break
  auto lineEnd = [&](qsizetype from, qsizetype* next) {
    const qsizetype lf = data.indexOf('\n', from);
    if (lf < 0) {
      *next = n;
      return n;
    }
    *next = lf + 1;
    return (lf > from && data[lf - 1] == '\r') ? lf - 1 : lf;
  };
  while (pos < n) {
    qsizetype next;
    const qsizetype end = lineEnd(pos, &next);
    if (end == pos) {  // the empty line
      pos = next;
      break;
    }
    const char first = data[pos];
    if ((first == ' ' || first == '\t') && !fields.isEmpty()) {
      RawHeaderField& last = fields.last();
      last.value += data.mid(lastContentEnd, end - lastContentEnd);  // keeps the fold as written
      last.end = next;
      lastContentEnd = end;
      pos = next;
      continue;
    }
    const qsizetype colon = data.indexOf(':', pos);
    if (colon < 0 || colon > end) {
      pos = next;
      continue;
    }
    RawHeaderField field;
    field.name = data.mid(pos, colon - pos).trimmed();
    field.value = data.mid(colon + 1, end - colon - 1);
    field.begin = pos;
    field.end = next;
    fields.append(field);
    lastContentEnd = end;
    pos = next;
  }
  if (bodyStart) *bodyStart = pos;
  return fields;
}

}  // namespace skylark
