// How a server settings record becomes the settings of a protocol session: the connection
// security and log-in method codes, and the rule that keeps passwords off links without TLS.
#pragma once

#include <QString>

#include <optional>

namespace skylark {

class MailSessionSettings;

// 1 gives STARTTLS (2), 2 gives TLS (4), anything else clear text (1).
int ConnectionTypeForTls(qint64 tls);
// Exact, case-sensitive names: "PLAIN" 2, "LOGIN" 16, "CRAM-MD5" 1, "GSSAPI" 4, "DIGEST-MD5" 8,
// "SRP" 32, "NTLM" 64, "KERBEROS_V4" 128; any other name 0 (the best the server offers).
int AuthTypeForName(const QString& name);
// OAuth needs an encrypted link and keeps the one chosen: STARTTLS stays STARTTLS, and a record
// that asks for none gets TLS.
int OAuthConnectionType(qint64 tls);

// Whether the host is this machine (localhost, 127.0.0.0/8, ::1): nothing leaves it.
bool IsLoopbackHost(const QString& host);
// The user's own consent to send the password of an account in the clear ("cleartextx_<mail>").
QString ClearTextConsentKey(const QString& mail);
// A password may go over a clear link only to this machine or with the account's consent.
bool ClearTextPasswordAllowed(const QString& host, const QString& mail);

// The diagnostic text of a session's settings; the password is masked, never shown.
QString SessionDescription(const MailSessionSettings& session);

}  // namespace skylark
