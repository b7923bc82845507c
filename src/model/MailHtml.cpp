// Escaping of mail strings for HTML.
#include "model/MailHtml.h"

#include <QUrl>

namespace skylark::quill {

// Escapes in two passes: the first counts the added characters, so text with nothing to escape
// returns early and other text gets its room reserved once; the second writes the entities.
// MailtoHref percent-encodes the address, then sends the whole target through the same escaping.
QString HtmlEscaped(QStringView text) {
  qsizetype extra = 0;
  for (QChar c : text) {
    switch (c.unicode()) {
      case '&': extra += 4; break;
      case '<': case '>': extra += 3; break;
      case '"': case '\'': extra += 5; break;
      default: break;
    }
  }
  if (extra == 0) return text.toString();
  QString out;
  out.reserve(text.size() + extra);
  for (QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&#39;"); break;
      default: out += c; break;
    }
  }
  return out;
}

QString MailtoHref(QStringView address) {
  const QByteArray encoded = QUrl::toPercentEncoding(address.toString(), "@");
  return HtmlEscaped(QString(QLatin1String("mailto:") + QString::fromLatin1(encoded)));
}

}  // namespace skylark::quill
