/*
 * Finds image addresses of two private schemes in a body's HTML by pattern, without parsing it,
 * and swaps them for "cid:" references. Listing and rewriting share the same patterns and
 * decoding, so a name or address that the listing returns can serve as the key the rewriting looks
 * up. No state is kept between calls beyond the compiled patterns.
 */
#include "composer/InlineImageRefs.h"

#include <QRegularExpression>
#include <QUrl>

namespace skylark {

namespace {

// skylark-edit://e<n>/img/<stored name>?v=<k>, inside an attribute's quotes.
const QRegularExpression& address() {
  static const QRegularExpression pattern(QStringLiteral("skylark-edit://[a-z0-9]+/img/([^\"'?#\\s>]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// The entity goes before the percent-decoding: "a%26amp;b.png" must give "a&amp;b.png", and the
// other order would shorten it to "a&b.png".
QString decoded(QString name) {
  name.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return QUrl::fromPercentEncoding(name.toUtf8());
}

// A whole attribute value that is a signature image address, its quotes included.
const QRegularExpression& signatureValue() {
  static const QRegularExpression pattern(QStringLiteral("([\"'])(skylark-sig://[^\"']*)\\1"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// "&amp;" comes last so that nothing is unescaped twice: "&amp;quot;" ends as "&quot;", not as a
// quote mark.
QString unescapedValue(QString value) {
  value.replace(QLatin1String("&quot;"), QLatin1String("\""));
  value.replace(QLatin1String("&#39;"), QLatin1String("'"));
  value.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return value;
}

}  // namespace

QStringList InlineImageRefs::signatureImageUrls(const QString& html) {
  QStringList urls;
  for (auto it = signatureValue().globalMatch(html); it.hasNext();) {
    const QString url = unescapedValue(it.next().captured(2));
    if (!urls.contains(url)) urls << url;
  }
  return urls;
}

QString InlineImageRefs::withSignatureContentIds(const QString& html, const QHash<QString, QString>& contentIds) {
  QString out;
  out.reserve(html.size());
  qsizetype from = 0;
  for (auto it = signatureValue().globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // The ids are keyed by the unescaped address, as signatureImageUrls gives it; looking up the
    // raw markup would miss an address that contains "&amp;".
    const QString id = contentIds.value(unescapedValue(m.captured(2)));
    out += QStringView(html).mid(from, m.capturedStart(0) - from);
    out += m.captured(1) + (id.isEmpty() ? QString() : QStringLiteral("cid:") + id) + m.captured(1);
    from = m.capturedEnd(0);
  }
  out += QStringView(html).mid(from);
  return out;
}

QSet<QString> InlineImageRefs::storedNames(const QString& html) {
  QSet<QString> names;
  for (auto it = address().globalMatch(html); it.hasNext();) names.insert(decoded(it.next().captured(1)));
  return names;
}

QString InlineImageRefs::withContentIds(const QString& html, const QHash<QString, QString>& contentIds, QStringList* missing) {
  // The whole attribute value goes: the address with its version and anything after it up to the
  // closing quote.
  static const QRegularExpression value(QStringLiteral("([\"'])skylark-edit://[a-z0-9]+/img/[^\"']*\\1"),
                                        QRegularExpression::CaseInsensitiveOption);
  QString out;
  out.reserve(html.size());
  qsizetype from = 0;
  for (auto it = value.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString quote = m.captured(1);
    const QRegularExpressionMatch name = address().match(m.captured(0));
    const QString stored = name.hasMatch() ? decoded(name.captured(1)) : QString();
    const QString id = contentIds.value(stored);
    out += QStringView(html).mid(from, m.capturedStart(0) - from);
    out += quote + (id.isEmpty() ? QString() : QStringLiteral("cid:") + id) + quote;
    if (id.isEmpty() && missing && !missing->contains(stored)) *missing << stored;
    from = m.capturedEnd(0);
  }
  // The text after the last match; with no match `from` is still 0 and the whole input is returned
  // unchanged.
  out += QStringView(html).mid(from);
  return out;
}

}  // namespace skylark
