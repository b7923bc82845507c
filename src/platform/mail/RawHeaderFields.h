// Splits the top-level header block of raw message bytes into its fields, with their byte
// ranges, so a field can be read or cut out while every other byte stays as it was.
#pragma once

#include <QByteArray>
#include <QList>

namespace skylark {

struct RawHeaderField {
  QByteArray name;   // as written
  QByteArray value;  // raw, folded, without the line break that ends the field
  qsizetype begin = 0;  // first byte of the name
  qsizetype end = 0;    // one past the line break that ends the field
};

// The fields before the first empty line (or the end of the data). Lines without a colon that
// are not continuations are skipped. bodyStart, when given, receives where the body begins.
QList<RawHeaderField> splitRawHeader(const QByteArray& data, qsizetype* bodyStart = nullptr);

}  // namespace skylark
