// Top-level header splitting on raw bytes, whatever their line ends and however they are mixed.
#include "platform/mail/RawHeaderFields.h"

#include "platform/mail/MailLineEnds.h"

namespace skylark {

QList<RawHeaderField> splitRawHeader(const QByteArray& data, qsizetype* bodyStart) {
  QList<RawHeaderField> fields;
  const char* d = data.constData();
  const qsizetype n = data.size();
  // A byte-order mark some mailers write before the first field is no part of its name.
  qsizetype pos = MailLineEnds::startsWithByteOrderMark(data) ? 3 : 0;
  qsizetype lastContentEnd = 0;  // where the last field's text stops, before its line break
  auto lineEnd = [&](qsizetype from, qsizetype* next) { return MailLineEnds::lineEnd(d, n, from, next); };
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
