// The program's text operations on e-mail addresses and HTML: address validators, removal of tags and
// elements, clean-up of HTML before it is shown or sent, message excerpts, pretty-printing and a
// second flattening to plain text.
#pragma once

#include <QString>

#include <optional>

namespace skylark::quill {

// A plain address check; the top-level label has 2 to 63 letters, digits and hyphens, starting with a
// letter (long and internationalised "xn--" domains).
bool validateEmail(const QString& address);
bool validateEmailSpecialChars(const QString& address);
// An RFC 5322 address (local part @ domain); callers pass the address lower-cased.
bool validateEmailFull(const QString& address);

// Every run from "<" to the next ">" removed.
QString CleanTags(const QString& html);
// Every tag whose name begins with `tag` removed (case-insensitive); the tag is not escaped.
QString CleanTag(const QString& html, const QString& tag);
// Every element `tag` removed with its content; an empty element goes alone.
QString CleanTagTillClosure(const QString& html, const QString& tag);
// Without doctype, html, head and body tags and without style elements; the head's text stays.
QString CleanHtml(const QString& html);
// CleanHtml, and title elements removed too.
QString CleanHtmlSend(const QString& html);

// The stored preview of an HTML body: its text (quoted parts left out) cut at 250 code units.
QString CalculateExcerpt(const QString& html);
QString CalculateExcerpt(const QString& html, const std::optional<QString>& plainText);
// The preview with symbols, layout characters and URLs removed; never empty.
QString CalculateExcerptPlainBody(const QString& html);

// The HTML repaired by libxml2's lenient parser and written with block content indented, one
// block a line; a run of text and inline elements is written as it stands, so no space is ever
// added between "<b>a</b><i>b</i>". Nothing when it cannot be read.
std::optional<QString> prettyHtml(const QString& html);
// Plain text as a rich-text reader gives it (quoted parts kept, links not shown).
QString flattenHTML2(const QString& html);

}  // namespace skylark::quill
