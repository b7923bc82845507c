// Where an HTML tag ends, for the one-pass markup scans of message bodies.
#pragma once

#include <QString>

namespace skylark {

// The index of the '>' that ends the tag starting at `at` ('<'), quotes respected: a quote opens
// a value only after '=' (blanks between allowed), so "<p title=\"a>b\">" ends at its last '>'
// and "<p don't>" at its first; -1 when the tag never ends.
inline qsizetype HtmlTagEnd(QStringView s, qsizetype at) {
  QChar quote;
  for (qsizetype i = at + 1; i < s.size(); ++i) {
    const QChar c = s[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'"' || c == u'\'') {
      qsizetype j = i - 1;
      while (j > at && (s[j] == u' ' || s[j] == u'\t' || s[j] == u'\n' || s[j] == u'\r')) --j;
      if (s[j] == u'=') quote = c;
    } else if (c == u'>') {
      return i;
    }
  }
  return -1;
}

}  // namespace skylark
