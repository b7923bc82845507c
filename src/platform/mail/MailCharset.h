// Turning the bytes of mail text into Unicode: the declared charset with the aliases mail really
// means; text without a label it can trust is UTF-8 when the bytes are valid UTF-8, else the
// charset ICU's detector finds in them, else windows-1252.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace skylark::MailCharset {

// The converter name a declared charset is read with ("iso-8859-1" gives "windows-1252",
// "gb2312" gives "gb18030", "ks_c_5601-1987" gives Microsoft's cp949 as "windows-949"); lower-cased, trimmed, unquoted.
QByteArray effectiveName(const QByteArray& declared);

// True when the converter for the name exists (after the aliases).
bool isKnown(const QByteArray& declared);

bool isValidUtf8(const QByteArray& bytes);
bool isAscii(const QByteArray& bytes);

// The charset unlabelled 8-bit text is read in: "utf-8" when the bytes are valid UTF-8 (or
// plain ASCII) or UTF-8 with a few bad bytes, else the charset ICU's detector names with
// enough confidence and in which the bytes decode cleanly, else "windows-1252". Short samples
// say nothing to the detector: they are read in the commonest charset of undeclared mail in
// which they read as words of one script, preferring the charsets of their script's common
// characters. Callers guess over all the unlabelled text of a message at once; preferred names
// the charsets the rest of the message labels its text with (a header's encoded words), tried
// first and kept when the bytes read as text in one of them.
QByteArray guess(const QByteArray& bytes, const QList<QByteArray>& preferred = {});

// True when the bytes decode in the charset (after the aliases) without a bad byte and without
// the C1 controls a wrong table makes.
bool decodesCleanly(const QByteArray& bytes, const QByteArray& declared);

// Decodes bytes declared in the given charset (empty when undeclared); a label that fits all but
// a few bytes holds, those bytes U+FFFD. Labels that cannot be
// trusted (none, unknown ones, "us-ascii" with 8-bit bytes, "utf-8" with invalid sequences)
// go through the fall-back chain: UTF-8 when valid (or valid but for a few bad bytes, which show
// as U+FFFD, as every bad byte does when fallback is "utf-8"), then fallback (the charset the caller
// guessed for the unlabelled text of the same message) when the bytes decode cleanly in it,
// then the detector, then windows-1252. A known charset the bytes do not fit is replaced by
// one the detector is sure of; else it decodes with U+FFFD for the bad bytes.
QString decode(const QByteArray& bytes, const QByteArray& declared = {}, const QByteArray& fallback = {});

// True when decode(bytes, declared) gives exactly the characters the bytes spell as UTF-8: text
// of one of the common labels (or none) that is ASCII or valid UTF-8 without a byte-order mark.
// A caller holding a large text then keeps the bytes as its UTF-8 form, with no UTF-16 copy.
bool decodesAsUtf8(const QByteArray& bytes, const QByteArray& declared);

// Raw 8-bit text without a label (header bytes).
inline QString decodeUnlabelled(const QByteArray& bytes, const QByteArray& fallback = {}) {
  return decode(bytes, {}, fallback);
}

}  // namespace skylark::MailCharset
