// The built-in database of well-known mail providers: for an address, a provider identifier or
// an MX host, the provider's ordered IMAP, POP and SMTP services. A small fixed table (nothing
// on the main road asks it), shared and read-only, so safe from any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace skylark {

struct MCONetService {
  QString hostname;
  unsigned port = 0;
  int connectionType = 1;  // bits: 1 clear, 2 STARTTLS, 4 TLS
};

struct MCOMailProvider {
  QString identifier;         // "gmail", "yahoo", ...
  QStringList domains;        // address domains, exact
  QStringList mxSuffixes;     // MX host names ending with one of these ("google.com")
  QList<MCONetService> imapServices, popServices, smtpServices;  // best first
};

class MCOMailProvidersManager {
 public:
  static const MCOMailProvidersManager& sharedManager();

  // By the address's domain (case-insensitive); none for an address without exactly one "@".
  std::optional<MCOMailProvider> providerForEmail(const QString& address) const;
  std::optional<MCOMailProvider> providerForIdentifier(const QString& identifier) const;
  // By an MX host: the host itself or a name ending in ".<suffix>" of a provider's MX suffixes.
  std::optional<MCOMailProvider> providerForMX(const QString& hostname) const;

  const QList<MCOMailProvider>& providers() const { return providers_; }

 private:
  MCOMailProvidersManager();
  QList<MCOMailProvider> providers_;
};

}  // namespace skylark
