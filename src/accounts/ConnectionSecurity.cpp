// Session settings from server settings, shared by the IMAP, POP and SMTP connections.
#include "accounts/ConnectionSecurity.h"

#include <QHostAddress>

#include "accounts/AccountServices.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/MailSessionSettings.h"

namespace skylark {

// Turns the numbers and names of a server record into the connection and log-in codes of a
// session, decides whether a password may travel without TLS, and prints a session's settings for
// diagnosis. The functions keep no state between calls; ClearTextPasswordAllowed reads the stored
// consent through the key that ClearTextConsentKey builds.
int ConnectionTypeForTls(qint64 tls) {
  if (tls == 1) return kConnectionTypeStartTLS;
  if (tls == 2) return kConnectionTypeTLS;
  return kConnectionTypeClear;
}

int AuthTypeForName(const QString& name) {
  static const struct {
    const char* name;
    int code;
  } kTable[] = {{"PLAIN", MailAuthTypePlain},   {"LOGIN", MailAuthTypeLogin}, {"CRAM-MD5", MailAuthTypeCRAMMD5},
                {"GSSAPI", MailAuthTypeGSSAPI}, {"DIGEST-MD5", MailAuthTypeDigestMD5}, {"SRP", MailAuthTypeSRP},
                {"NTLM", MailAuthTypeNTLM},     {"KERBEROS_V4", MailAuthTypeKerberosV4}};
  for (const auto& row : kTable) {
    if (name == QLatin1String(row.name)) return row.code;
  }
  return MailAuthTypeAuto;
}

int OAuthConnectionType(qint64 tls) { return tls == 1 ? kConnectionTypeStartTLS : kConnectionTypeTLS; }

bool IsLoopbackHost(const QString& host) {
  const QString h = host.trimmed().toLower();
  // The leading dot matters: "mail.localhost" passes, "notlocalhost" does not.
  if (h == QLatin1String("localhost") || h.endsWith(QLatin1String(".localhost"))) return true;
  QHostAddress address;
  // Names are not resolved: setAddress reads literal addresses only, so any other host name counts
  // as remote, even one whose DNS entry points to 127.0.0.1.
  if (!address.setAddress(h)) return false;
  return address.isLoopback();
}

QString ClearTextConsentKey(const QString& mail) { return QStringLiteral("cleartextx_%1").arg(mail); }

bool ClearTextPasswordAllowed(const QString& host, const QString& mail) {
  if (IsLoopbackHost(host)) return true;
  // An empty address is refused before the look-up, because its key would be the bare
  // "cleartextx_", shared by every account without an address.
  return !mail.isEmpty() && AccountServices::userDefaults().boolValue(ClearTextConsentKey(mail));
}

// Each value fills a template of its own, so a "%1" inside a user name is printed as it stands and
// not replaced by a later value.
QString SessionDescription(const MailSessionSettings& s) {
  QString text;
  text += QStringLiteral("\nhostname:[%1]").arg(s.hostname());
  text += QStringLiteral("\nport    :[%1]").arg(s.port());
  text += QStringLiteral("\nusername:[%1]").arg(s.username());
  text += QStringLiteral("\npassword:[%1]").arg(QStringLiteral("********"));
  text += QStringLiteral("\nsconnectionType:");
  switch (s.connectionType()) {
    case kConnectionTypeStartTLS: text += QStringLiteral("[StartTLS]"); break;
    case kConnectionTypeTLS: text += QStringLiteral("[TLS]"); break;
    default: text += QStringLiteral("[Clear]"); break;
  }
  text += QStringLiteral("\nauthType:");
  switch (s.authType()) {
    case MailAuthTypeCRAMMD5: text += QStringLiteral("[CRAMMD5]"); break;
    case MailAuthTypePlain: text += QStringLiteral("[PLAIN]"); break;
    case MailAuthTypeGSSAPI: text += QStringLiteral("[GSSAPI]"); break;
    case MailAuthTypeDigestMD5: text += QStringLiteral("[DIGESTMD5]"); break;
    case MailAuthTypeLogin: text += QStringLiteral("[LOGIN]"); break;
    case MailAuthTypeSRP: text += QStringLiteral("[SRP]"); break;
    case MailAuthTypeNTLM: text += QStringLiteral("[NTLM]"); break;
    case MailAuthTypeKerberosV4: text += QStringLiteral("[KerberosV4]"); break;
    // MailAuthTypeAuto has no case above and so prints as [None].
    default: text += QStringLiteral("[None]"); break;
  }
  return text;
}

}  // namespace skylark
