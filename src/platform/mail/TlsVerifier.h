// Checks a mail server's TLS certificate ourselves: libetpan's GnuTLS build verifies nothing.
// The trust is the system store plus one optional extra CA file (the tests' own CA).
#pragma once

#include <QString>
#include <gnutls/gnutls.h>
#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class TlsVerifier {
 public:
  // Credentials holding the trust store. A TLS session keeps its holder alive while it lives,
  // since GnuTLS reads the credentials for as long as the session exists.
  struct Credentials {
    gnutls_certificate_credentials_t handle = nullptr;
    ~Credentials();
  };

  // Adds a PEM file of CA certificates to the system store for every later connection
  // (empty: system store only). Thread-safe.
  static void setAdditionalCaFile(const QString& path);
  static QString additionalCaFile();

  // The credentials for a new session; made once and again after the CA file changed.
  static std::shared_ptr<Credentials> credentials();

  // After the handshake: the peer's chain must lead to a trusted root and name the host we
  // asked for (a DNS name, or an IP address for a literal). Answers a MailErrorCertificate
  // error with the reason, or none.
  static Error verifyPeer(gnutls_session_t session, const QString& host);

  // Whether the host is an IP literal (which gets no SNI and is checked against IP names).
  static bool isIpLiteral(const QString& host);
};

}  // namespace skylark
