// Turning body parts into the plain body and the HTML rendering.
#include "platform/mail/MCOBodyRendering.h"

#include <QStringList>

namespace skylark::MCOBodyRendering {

namespace {

// Both forms of each rendering, UTF-16 and UTF-8, from one body of code.
template <class Text, class Texts, class TextOf>
std::optional<Text> joinedPlain(const QList<MCOPartPtr>& plainTextParts, const TextOf& textOf) {
  // Only an empty list counts as having no plain body. A list holding nothing but null parts falls
  // through to the join and gives an empty text instead.
  if (plainTextParts.isEmpty()) return std::nullopt;
  if (plainTextParts.size() == 1 && plainTextParts.first()) return textOf(*plainTextParts.first());  // no copy to join
  Texts texts;
  // Null parts are left out before joining, so they add no stray line break: "a", null, "b" gives
  // "a\nb".
  for (const MCOPartPtr& p : plainTextParts)
    if (p) texts << textOf(*p);
  return texts.join('\n');
}

// The escaping of both forms: every character it changes is ASCII, so UTF-8 bytes go through
// it as they stand.
char16_t unit(QChar c) { return c.unicode(); }
// Going through uchar stops a signed char from being sign-extended: byte 0xC3 becomes 0x00C3, not
// 0xFFC3.
char16_t unit(char c) { return char16_t(uchar(c)); }

// `literal` wraps each replacement string in a form that Out can append, which is the one thing
// the two text types need done differently.
template <class Text, class Out, class Literal>
Out escapedPlainText(const Text& text, Literal literal) {
  Out out;
  // Room for one eighth more than the input, e.g. 900 for 800 units; text with more to escape just
  // grows further.
  out.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const auto c = text[i];
    switch (unit(c)) {
      case '&': out += literal("&amp;"); break;
      case '<': out += literal("&lt;"); break;
      case '>': out += literal("&gt;"); break;
      case '"': out += literal("&quot;"); break;
      case '\r':
        // Takes the "\n" of a "\r\n" pair along, so "a\r\nb" gives one <br> and not two. The bound
        // check covers a "\r" at the very end.
        if (i + 1 < text.size() && unit(text[i + 1]) == u'\n') ++i;
        out += literal("<br>");
        break;
      case '\n': out += literal("<br>"); break;
      default: out += c;
    }
  }
  return out;
}

template <class Text, class Texts, class TextOf, class Escape>
Text joinedHtml(const QList<MCOPartPtr>& renderedParts, const TextOf& textOf, const Escape& escape) {
  const auto rendered = [&](const MCOAbstractPart& p) {
    Text text = textOf(p);
    // Any type other than text/html is escaped, so markup in it shows as text.
    return p.mimeType() == QLatin1String("text/html") ? text : escape(text);
  };
  Text out;
  if (renderedParts.size() == 1 && renderedParts.first()) {
    out = rendered(*renderedParts.first());  // no copy to join
  } else {
    Texts pieces;
    for (const MCOPartPtr& p : renderedParts)
      if (p) pieces << rendered(*p);
    // The separator is a bare newline, which is mere white space between pieces of HTML, not a
    // visible <br>.
    out = pieces.join('\n');
  }
  // Joining no pieces gives a null text; callers are promised an empty one that is not null.
  if (out.isNull()) out = Text("");
  return out;
}

}  // namespace

std::optional<QString> plainBody(const QList<MCOPartPtr>& plainTextParts, const TextOfPart& textOf) {
  return joinedPlain<QString, QStringList>(plainTextParts, textOf);
}

std::optional<QByteArray> plainBodyUtf8(const QList<MCOPartPtr>& plainTextParts, const Utf8OfPart& utf8Of) {
  return joinedPlain<QByteArray, QByteArrayList>(plainTextParts, utf8Of);
}

QString htmlFromPlainText(const QString& text) {
  // The replacements are pure ASCII, so reading them as Latin-1 is exact.
  return escapedPlainText<QString, QString>(text, [](const char* s) { return QLatin1String(s); });
}

QByteArray htmlFromPlainTextUtf8(const QByteArray& utf8) {
  return escapedPlainText<QByteArray, QByteArray>(utf8, [](const char* s) { return s; });
}

QString htmlRendering(const QList<MCOPartPtr>& renderedParts, const TextOfPart& textOf) {
  return joinedHtml<QString, QStringList>(renderedParts, textOf, htmlFromPlainText);
}

QByteArray htmlRenderingUtf8(const QList<MCOPartPtr>& renderedParts, const Utf8OfPart& utf8Of) {
  return joinedHtml<QByteArray, QByteArrayList>(renderedParts, utf8Of, htmlFromPlainTextUtf8);
}

}  // namespace skylark::MCOBodyRendering
