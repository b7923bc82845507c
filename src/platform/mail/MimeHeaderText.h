// Reading header text as mail writes it: unfolding, RFC 2047 encoded words (Q and B, adjacent,
// split, malformed) and raw 8-bit bytes, with the charset rules of MailCharset.
#pragma once

#include <QByteArray>
#include <QString>
#include <string_view>

namespace skylark::MimeHeaderText {

// Joins folded lines: every line break followed by blanks becomes those blanks, a bare line
// break becomes one space. Leading and trailing blanks are trimmed.
QByteArray unfold(const QByteArray& raw);

// Unstructured text (Subject, display names, any header by name): unfolded, encoded words
// decoded (also when glued to other text), the blanks between adjacent encoded words dropped,
// words of one charset joined before decoding so split multi-byte characters survive, and
// malformed words kept as they are. Raw 8-bit bytes are read in rawCharset when they decode
// cleanly in it (the charset guessed for the message's unlabelled text), else as MailCharset
// reads unlabelled text.
QString decode(const QByteArray& raw, const QByteArray& rawCharset = {});
// The same over bytes that are not held in a QByteArray (a view into a server's answer).
QString decode(std::string_view raw, const QByteArray& rawCharset = {});

// True when the text is printable ASCII without "=?": it decodes to itself, trimmed, so the
// fetch paths take it as it is without a decoder or a copy.
bool isPlainPrintable(std::string_view s);

// Encodes text for an unstructured header as UTF-8 encoded words when it is not plain ASCII.
QByteArray encode(const QString& text);

}  // namespace skylark::MimeHeaderText
