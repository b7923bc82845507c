/*
 * Builds the header lines from strings the caller has already fetched. Mail fields pass through
 * isolated on their way into a pattern, while the translated labels go in bare. closedRowText
 * shortens the excerpt before wrapping it, since a cut made afterwards could drop the closing
 * isolate.
 */
#include "ui/reader/HeaderText.h"

#include <QCoreApplication>

#include <array>

namespace skylark {

namespace {
QString tr(const char* key) { return QCoreApplication::translate("Conversation", key); }
}  // namespace

QString isolated(const QString& field) {
  if (field.isEmpty()) return field;
  return QChar(0x2068) + field + QChar(0x2069);
}

QString cutExcerpt(const QString& excerpt) {
  const QString text = excerpt.left(100);
  qsizetype cut = text.size();
  static const std::array<QString, 6> markers{QStringLiteral("?"), QStringLiteral(". "), QStringLiteral(": "),
                                              QStringLiteral("> "), QStringLiteral("("), QStringLiteral("=")};
  for (const QString& marker : markers) {
    const qsizetype p = text.indexOf(marker);
    // The smallest cut wins whatever the marker order: in "Done. Why? Me" the "?" gives 10, then
    // ". " gives 5, leaving "Done.".
    if (p >= 0 && p + 1 < cut) cut = p + 1;
  }
  return text.left(cut);
}

QString openRecipientsText(const QString& to, const QString& cc) {
  // The multi-argument arg fills all places in one pass, so a "%1" inside a recipient's name stays
  // literal.
  if (!cc.isEmpty()) return QStringLiteral("%1: %2 - %3: %4").arg(tr("To"), isolated(to), tr("CC"), isolated(cc));
  return QStringLiteral("%1: %2").arg(tr("To"), isolated(to));
}

QString closedRowText(const QString& to, const QString& excerpt) {
  return QStringLiteral("%1: %2 - %3").arg(tr("To"), isolated(to), isolated(cutExcerpt(excerpt)));
}

QString fullRowRecipientsText(const QString& to, const QString& cc) {
  const QString text = cc.isEmpty() ? QStringLiteral("%1: %2").arg(tr("To"), isolated(to))
                                    : QStringLiteral("%1: %2: - %3: %4").arg(tr("To"), isolated(to), tr("CC"), isolated(cc));
  return text + QLatin1Char(':');
}

}  // namespace skylark
