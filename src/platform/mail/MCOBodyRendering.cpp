// Turning body parts into the plain body and the HTML rendering.
#include "platform/mail/MCOBodyRendering.h"

#include <QStringList>

namespace skylark::MCOBodyRendering {

std::optional<QString> plainBody(const QList<MCOPartPtr>& plainTextParts, const TextOfPart& textOf) {
  if (plainTextParts.isEmpty()) return std::nullopt;
  if (plainTextParts.size() == 1 && plainTextParts.first()) return textOf(*plainTextParts.first());  // no copy to join
  QStringList texts;
  for (const MCOPartPtr& p : plainTextParts)
    if (p) texts << textOf(*p);
  return texts.join(QLatin1Char('\n'));
}

QString htmlFromPlainText(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        out += QLatin1String("<br>");
        break;
      case '\n': out += QLatin1String("<br>"); break;
      default: out += c;
    }
  }
  return out;
}

QString htmlRendering(const QList<MCOPartPtr>& renderedParts, const TextOfPart& textOf) {
  const auto rendered = [&](const MCOAbstractPart& p) {
    QString text = textOf(p);
    return p.mimeType() == QLatin1String("text/html") ? text : htmlFromPlainText(text);
  };
  QString out;
  if (renderedParts.size() == 1 && renderedParts.first()) {
    out = rendered(*renderedParts.first());  // no copy to join
  } else {
    QStringList pieces;
    for (const MCOPartPtr& p : renderedParts)
      if (p) pieces << rendered(*p);
    out = pieces.join(QLatin1Char('\n'));
  }
  if (out.isNull()) out = QLatin1String("");
  return out;
}

}  // namespace skylark::MCOBodyRendering
