// The bytes GMime reads in place of a raw message: every header block it will parse with long
// fields cut short and NUL bytes in fields made blanks, stray continuation lines before the
// first field dropped and a missing blank line after a header block put in, line ends it would
// not see (a lone CR, CR CR LF) made LF in header blocks and at delimiters (bodies keep their
// bytes), a leading byte-order mark dropped, close delimiters with junk after them made plain
// ones; and the full values of the fields it saw shortened or blanked.
#pragma once

#include <QByteArray>
#include <QHash>

namespace skylark {

// A header field longer than this reaches GMime shortened: its header reading and decoding of
// Subject, address and parameter lists grow with the square of a value's length.
inline constexpr qsizetype kMaxFieldBytesForGMime = 4096;

// A field GMime reads shortened (or with blanks for its NUL bytes).
struct MimeShortenedField {
  qint64 offset = 0;        // where its name starts in the bytes GMime reads (GMime's header offset)
  QByteArray written;       // the shortened field there, with its line break
  QByteArray original;      // the field as the data has it, folds and line break included
  QByteArray originalValue; // its raw value, after the colon
};

struct MimeTreeReaderInput {
  QByteArray bytes;  // what GMime parses: the data itself when nothing needed mending
  QList<MimeShortenedField> shortened;  // in the order of the data
  QHash<qint64, qsizetype> shortenedAt; // index in shortened by offset

  // GMime's rendering of a part of the bytes (an attached message) with the shortened fields
  // from offset on given back their full text.
  QByteArray restore(QByteArray rendered, qint64 offset) const;

  // One pass over the data, following the boundaries and attached messages the header blocks
  // declare, as GMime will, so that only header blocks are touched and bodies stay byte for byte.
  static MimeTreeReaderInput prepare(const QByteArray& data);
};

}  // namespace skylark
