// The fixed table of well-known providers and its look-ups.
#include "platform/mail/ProviderDatabase.h"

namespace skylark {

namespace {
// Values of MCONetService::connectionType. The table below uses just these two, so none of its
// services is a clear connection.
constexpr int kStartTLS = 2, kTLS = 4;

// Fills the aggregate by position, so the parameter order must follow the field order of
// MCOMailProvider. The three service lists share one type: swapping two of them would compile and
// hand out the wrong servers.
MCOMailProvider provider(const char* id, QStringList domains, QStringList mx, QList<MCONetService> imap,
                         QList<MCONetService> pop, QList<MCONetService> smtp) {
  return MCOMailProvider{QString::fromLatin1(id), std::move(domains), std::move(mx), std::move(imap), std::move(pop),
                         std::move(smtp)};
}
MCONetService svc(const char* host, unsigned port, int type) { return {QString::fromLatin1(host), port, type}; }
}  // namespace

// Domains and MX suffixes must be written in lower case and without a leading dot, because the
// look-ups lower-case only their input and add the dot themselves. Rows are tried from the top and
// the first match wins. A service list may be empty, as POP is for "icloud", so callers must check
// before taking its first element.
MCOMailProvidersManager::MCOMailProvidersManager() {
  providers_ = {
      provider("gmail", {"gmail.com", "googlemail.com"}, {"google.com", "googlemail.com"},
               {svc("imap.gmail.com", 993, kTLS)}, {svc("pop.gmail.com", 995, kTLS)},
               {svc("smtp.gmail.com", 465, kTLS), svc("smtp.gmail.com", 587, kStartTLS)}),
      provider("yahoo", {"yahoo.com", "yahoo.co.uk", "yahoo.fr", "yahoo.de", "ymail.com", "rocketmail.com"},
               {"yahoodns.net"}, {svc("imap.mail.yahoo.com", 993, kTLS)}, {svc("pop.mail.yahoo.com", 995, kTLS)},
               {svc("smtp.mail.yahoo.com", 465, kTLS), svc("smtp.mail.yahoo.com", 587, kStartTLS)}),
      provider("outlook", {"outlook.com", "hotmail.com", "live.com", "msn.com", "hotmail.co.uk", "outlook.de"},
               {"protection.outlook.com", "hotmail.com"}, {svc("outlook.office365.com", 993, kTLS)},
               {svc("outlook.office365.com", 995, kTLS)}, {svc("smtp.office365.com", 587, kStartTLS)}),
      provider("icloud", {"icloud.com", "me.com", "mac.com"}, {"mail.icloud.com"},
               {svc("imap.mail.me.com", 993, kTLS)}, {}, {svc("smtp.mail.me.com", 587, kStartTLS)}),
      provider("aol", {"aol.com", "aim.com"}, {"mx.aol.com"}, {svc("imap.aol.com", 993, kTLS)},
               {svc("pop.aol.com", 995, kTLS)}, {svc("smtp.aol.com", 465, kTLS)}),
      provider("gmx", {"gmx.com", "gmx.net", "gmx.de", "gmx.at", "gmx.ch"}, {"gmx.net", "gmx.com"},
               {svc("imap.gmx.com", 993, kTLS)}, {svc("pop.gmx.com", 995, kTLS)},
               {svc("mail.gmx.com", 587, kStartTLS)}),
      provider("yandex", {"yandex.ru", "yandex.com", "ya.ru"}, {"yandex.ru", "yandex.net"},
               {svc("imap.yandex.com", 993, kTLS)}, {svc("pop.yandex.com", 995, kTLS)},
               {svc("smtp.yandex.com", 465, kTLS)}),
      provider("fastmail", {"fastmail.com", "fastmail.fm"}, {"messagingengine.com"},
               {svc("imap.fastmail.com", 993, kTLS)}, {svc("pop.fastmail.com", 995, kTLS)},
               {svc("smtp.fastmail.com", 465, kTLS)}),
      provider("zoho", {"zoho.com", "zohomail.com"}, {"zoho.com", "zohomail.com"}, {svc("imap.zoho.com", 993, kTLS)},
               {svc("pop.zoho.com", 995, kTLS)}, {svc("smtp.zoho.com", 465, kTLS)}),
  };
}

const MCOMailProvidersManager& MCOMailProvidersManager::sharedManager() {
  // Built on the first call; C++ guarantees that concurrent first calls construct it once, and
  // afterwards it is reached only as const.
  static const MCOMailProvidersManager manager;
  return manager;
}

std::optional<MCOMailProvider> MCOMailProvidersManager::providerForEmail(const QString& address) const {
  const QStringList parts = address.split(QLatin1Char('@'));
  // "a@b@c" splits into three parts and "@gmail.com" has an empty first part, so both give none.
  if (parts.size() != 2 || parts[0].isEmpty()) return std::nullopt;
  const QString domain = parts[1].trimmed().toLower();
  for (const MCOMailProvider& p : providers_)
    if (p.domains.contains(domain)) return p;
  return std::nullopt;
}

std::optional<MCOMailProvider> MCOMailProvidersManager::providerForIdentifier(const QString& identifier) const {
  // Surrounding blanks and case are ignored, so " Gmail" finds "gmail".
  for (const MCOMailProvider& p : providers_)
    if (p.identifier.compare(identifier.trimmed(), Qt::CaseInsensitive) == 0) return p;
  return std::nullopt;
}

std::optional<MCOMailProvider> MCOMailProvidersManager::providerForMX(const QString& hostname) const {
  QString host = hostname.trimmed().toLower();
  if (host.endsWith(QLatin1Char('.'))) host.chop(1);  // DNS answers are often fully qualified
  // A host of just "." is empty once its dot is cut.
  if (host.isEmpty()) return std::nullopt;
  // The dot put before the suffix keeps the match on a label boundary: "ASPMX.L.GOOGLE.COM."
  // becomes "aspmx.l.google.com" and ends in ".google.com", but "notgoogle.com" does not.
  for (const MCOMailProvider& p : providers_)
    for (const QString& suffix : p.mxSuffixes)
      if (host == suffix || host.endsWith(QLatin1Char('.') + suffix)) return p;
  return std::nullopt;
}

}  // namespace skylark
