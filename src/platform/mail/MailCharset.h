// Turning the bytes of mail text into Unicode: the declared charset with the aliases mail really
// means, falling back to UTF-8 when the bytes are valid UTF-8 and to windows-1252 otherwise.
#pragma once

#include <QByteArray>
#include <QString>

namespace skylark::MailCharset {

// The converter name a declared charset is read with ("iso-8859-1" gives "windows-1252",
// "gb2312" gives "gb18030", "ks_c_5601-1987" gives Microsoft's cp949 as "windows-949"); lower-cased, trimmed, unquoted.
QByteArray effectiveName(const QByteArray& declared);

// True when the converter for the name exists (after the aliases).
bool isKnown(const QByteArray& declared);

bool isValidUtf8(const QByteArray& bytes);
bool isAscii(const QByteArray& bytes);

// Decodes bytes declared in the given charset (empty when undeclared). Labels that cannot be
// trusted (none, unknown ones, "us-ascii" with 8-bit bytes, "utf-8" with invalid sequences)
// go through the fall-back chain; other known charsets decode with U+FFFD for bad bytes.
QString decode(const QByteArray& bytes, const QByteArray& declared = {});

// Raw 8-bit text without a label (header bytes): UTF-8 when valid, else windows-1252.
inline QString decodeUnlabelled(const QByteArray& bytes) { return decode(bytes, {}); }

}  // namespace skylark::MailCharset
