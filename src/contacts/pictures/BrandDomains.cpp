// The registrable domain's first label against the built-in brands.
#include "contacts/pictures/BrandDomains.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <libpsl.h>

namespace skylark::BrandDomains {

namespace {

QString hostOf(const QString& hostOrMail) {
  const qsizetype at = hostOrMail.lastIndexOf(u'@');
  QString host = (at >= 0 ? hostOrMail.mid(at + 1) : hostOrMail).trimmed().toLower();
  while (host.endsWith(u'.')) host.chop(1);
  return host;
}

}  // namespace

QString registrableDomain(const QString& hostOrMail) {
  const QString host = hostOf(hostOrMail);
  if (host.isEmpty()) return host;
  static const QRegularExpression ipv4(QStringLiteral(R"(^\d{1,3}(\.\d{1,3}){3}$)"));
  // Addresses made of numbers leave here, before the suffix list could take their parts for labels
  // and cut them.
  if (ipv4.match(host).hasMatch() || host.contains(u':') || host.contains(u'[')) return host;
  // The lookup runs on the ASCII form, and the result is turned back to Unicode at the end. The
  // pointer it returns lies inside this array, which must therefore live until then.
  const QByteArray ace = QUrl::toAce(host);
  if (ace.isEmpty()) return host;
  const char* domain = psl_registrable_domain(psl_builtin(), ace.constData());
  if (!domain) return host;
  return QUrl::fromAce(QByteArray(domain));
}

QString brandOf(const QString& hostOrMail) {
  static const QSet<QString> brands{QStringLiteral("google"),   QStringLiteral("gmail"),     QStringLiteral("apple"),
                                    QStringLiteral("icloud"),   QStringLiteral("microsoft"), QStringLiteral("outlook"),
                                    QStringLiteral("amazon"),   QStringLiteral("github"),    QStringLiteral("paypal"),
                                    QStringLiteral("facebook"), QStringLiteral("linkedin"),  QStringLiteral("dropbox"),
                                    QStringLiteral("yahoo"),    QStringLiteral("twitter"),   QStringLiteral("slack")};
  const QString domain = registrableDomain(hostOrMail);
  // A host with no registrable part (a public suffix alone, a number) is no brand's.
  if (domain.isEmpty() || domain == hostOf(hostOrMail).section(u'.', -1)) return {};
  const QString first = domain.section(u'.', 0, 0);
  // "mail.google.co.uk" becomes "google.co.uk", whose first label is in the set; "gmail.com"
  // answers "gmail", not "google".
  return brands.contains(first) && domain.contains(u'.') ? first : QString();
}

}  // namespace skylark::BrandDomains
