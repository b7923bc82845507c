// Plain text of HTML, as mail shows it: block elements end lines, quoted parts marked with ">" or left
// out, link addresses optionally shown. Also the one-line and space-collapsed forms the program stores.
#pragma once

#include <QString>

namespace skylark {

enum class QuoteStyle {
  Omit,   // quoted parts (blockquote) are left out
  Mark,   // every quoted line starts with one ">" per level of quoting, then a space
  Plain,  // quoted parts are kept as ordinary text
};

// Reads `html` leniently (libxml2's HTML parser); text that is no HTML at all still comes back as its
// text. With `showLinks` a link's address follows its text in parentheses when the two differ.
QString HtmlToPlainText(const QString& html, QuoteStyle quotes, bool showLinks);

namespace quill {
// Quotes marked and links shown; runs of spaces collapsed, line breaks kept.
QString flattenHtmlBase(const QString& html);
QString flattenHtmlBase(const QString& html, bool showBlockquotes, bool showLinks);
// On one line: tabs, line feeds, vertical tabs, form feeds and carriage returns become spaces, and
// runs of spaces collapse. Without `showBlockquotes` quoted parts are left out.
QString flattenHtml(const QString& html, bool showBlockquotes, bool showLinks);
QString flattenHtml(const QString& html);
}  // namespace quill

}  // namespace skylark
