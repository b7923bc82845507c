// Trust store and peer-certificate check for the mail sessions' TLS.
#include "platform/mail/TlsVerifier.h"

#include <QUrl>

#include <arpa/inet.h>
#include <gnutls/x509.h>

#include <mutex>

#include "platform/mail/MailError.h"

namespace skylark {

namespace {

// One lock for both the CA path and the cached credentials, so a cached holder always matches the
// path in force.
std::mutex& trustMutex() {
  static std::mutex m;
  return m;
}
QString& extraCaFile() {
  static QString path;
  return path;
}
std::shared_ptr<TlsVerifier::Credentials>& cachedCredentials() {
  static std::shared_ptr<TlsVerifier::Credentials> c;
  return c;
}

}  // namespace

TlsVerifier::Credentials::~Credentials() {
  if (handle) gnutls_certificate_free_credentials(handle);
}

void TlsVerifier::setAdditionalCaFile(const QString& path) {
  std::lock_guard lock(trustMutex());
  // Setting the same path again keeps the cache, which saves loading the system store anew.
  if (extraCaFile() == path) return;
  extraCaFile() = path;
  cachedCredentials().reset();  // sessions still running keep their own holder
}

QString TlsVerifier::additionalCaFile() {
  std::lock_guard lock(trustMutex());
  return extraCaFile();
}

// The lock is held while the store loads, so two first callers cannot build it twice; the second
// waits and gets the same holder.
std::shared_ptr<TlsVerifier::Credentials> TlsVerifier::credentials() {
  std::lock_guard lock(trustMutex());
  if (cachedCredentials()) return cachedCredentials();
  auto creds = std::make_shared<Credentials>();
  // The holder comes back with a null handle and is not cached, so the next call tries again.
  if (gnutls_certificate_allocate_credentials(&creds->handle) != GNUTLS_E_SUCCESS) {
    creds->handle = nullptr;
    return creds;
  }
  // A missing system store is not fatal: the extra CA, or the "accept invalid" switch, may serve.
  gnutls_certificate_set_x509_system_trust(creds->handle);
  if (!extraCaFile().isEmpty()) {
    gnutls_certificate_set_x509_trust_file(creds->handle, extraCaFile().toLocal8Bit().constData(),
                                           GNUTLS_X509_FMT_PEM);
  }
  cachedCredentials() = creds;
  return creds;
}

bool TlsVerifier::isIpLiteral(const QString& host) {
  // Characters outside Latin-1 turn into '?', which no address contains. The 16 bytes fit an IPv6
  // address; a bracketed "[::1]" is not a literal here.
  const QByteArray h = host.toLatin1();
  unsigned char buf[16];
  return inet_pton(AF_INET, h.constData(), buf) == 1 || inet_pton(AF_INET6, h.constData(), buf) == 1;
}

Error TlsVerifier::verifyPeer(gnutls_session_t session, const QString& host) {
  unsigned int status = 0;
  // Certificates name internationalised hosts by their A-labels.
  const QByteArray ace = isIpLiteral(host) ? QByteArray() : QUrl::toAce(host);
  // IP literals, and names that toAce cannot convert, are compared as given.
  const QByteArray name = ace.isEmpty() ? host.toUtf8() : ace;
  // Two answers: r tells whether the check could run at all, status holds the reasons against the
  // certificate. Only success together with a zero status passes.
  const int r = gnutls_certificate_verify_peers3(session, name.constData(), &status);
  if (r != GNUTLS_E_SUCCESS) {
    return makeMailError(MailErrorCertificate,
                         QStringLiteral("The certificate of %1 could not be checked: %2")
                             .arg(host, QString::fromUtf8(gnutls_strerror(r))));
  }
  if (status == 0) return Error::none();
  gnutls_datum_t out{};
  QString reason;
  // GnuTLS allocates the text, so it is freed here. If printing fails the error still goes out,
  // with an empty reason.
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == GNUTLS_E_SUCCESS) {
    reason = QString::fromUtf8(reinterpret_cast<const char*>(out.data), static_cast<int>(out.size));
    gnutls_free(out.data);
  }
  return makeMailError(MailErrorCertificate,
                       QStringLiteral("The certificate of %1 is not trusted: %2").arg(host, reason));
}

}  // namespace skylark
