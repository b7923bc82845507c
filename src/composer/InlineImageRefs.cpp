#include "composer/InlineImageRefs.h"

#include <QRegularExpression>
#include <QUrl>

namespace skylark {

QSet<QString> InlineImageRefs::storedNames(const QString& html) {
  // skylark-edit://e<n>/img/<stored name>?v=<k>, inside an attribute's quotes.
  static const QRegularExpression address(QStringLiteral("skylark-edit://[a-z0-9]+/img/([^\"'?#\\s>]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  QSet<QString> names;
  for (auto it = address.globalMatch(html); it.hasNext();) {
    QString name = it.next().captured(1);
    name.replace(QLatin1String("&amp;"), QLatin1String("&"));
    names.insert(QUrl::fromPercentEncoding(name.toUtf8()));
  }
  return names;
}

}  // namespace skylark
