// Reads the test servers' description from the environment and checks they answer.
#include "support/TestServers.h"

#include <QFile>
#include <QTcpSocket>

namespace skylark::testing {

// Builds one description of the servers from environment variables and probes the IMAP port to
// tell whether they run. Both results are kept in function-local statics, so the environment must
// be loaded before the first call and later changes to it go unseen. A port variable that is unset
// or not a number reads as 0.
static int port(const char* name) { return qEnvironmentVariableIntValue(name); }

const TestServers& TestServers::get() {
  static const TestServers servers = [] {
    TestServers s;
    s.host = qEnvironmentVariable("SKYLARK_TEST_HOST", QStringLiteral("127.0.0.1"));
    s.caFile = qEnvironmentVariable("SKYLARK_TEST_CA");
    s.selfSignedCert = qEnvironmentVariable("SKYLARK_TEST_SELFSIGNED_CERT");
    s.user = qEnvironmentVariable("SKYLARK_TEST_USER");
    s.password = qEnvironmentVariable("SKYLARK_TEST_PASSWORD");
    s.smtpSpool = qEnvironmentVariable("SKYLARK_TEST_SMTP_SPOOL");
    s.imap = port("SKYLARK_TEST_IMAP_PORT");
    s.imaps = port("SKYLARK_TEST_IMAPS_PORT");
    s.pop3 = port("SKYLARK_TEST_POP3_PORT");
    s.pop3s = port("SKYLARK_TEST_POP3S_PORT");
    s.imapTrim = port("SKYLARK_TEST_IMAP_TRIM_PORT");
    s.imapsTrim = port("SKYLARK_TEST_IMAPS_TRIM_PORT");
    s.pop3Trim = port("SKYLARK_TEST_POP3_TRIM_PORT");
    s.imapBadCert = port("SKYLARK_TEST_IMAP_BADCERT_PORT");
    s.imapsBadCert = port("SKYLARK_TEST_IMAPS_BADCERT_PORT");
    s.smtp = port("SKYLARK_TEST_SMTP_PORT");
    s.smtps = port("SKYLARK_TEST_SMTPS_PORT");
    s.smtpSmall = port("SKYLARK_TEST_SMTP_SMALL_PORT");
    s.ldap = port("SKYLARK_TEST_LDAP_PORT");
    s.ldaps = port("SKYLARK_TEST_LDAPS_PORT");
    s.carddav = port("SKYLARK_TEST_CARDDAV_PORT");
    s.ldapBase = qEnvironmentVariable("SKYLARK_TEST_LDAP_BASE");
    s.ldapBindDn = qEnvironmentVariable("SKYLARK_TEST_LDAP_BIND_DN");
    s.ldapBindPassword = qEnvironmentVariable("SKYLARK_TEST_LDAP_BIND_PASSWORD");
    return s;
  }();
  return servers;
}

// Two digits are a minimum width: 7 gives user07, 120 gives user120.
QString TestServers::userAt(int index) { return QStringLiteral("user%1").arg(index, 2, 10, QLatin1Char('0')); }

QString TestServers::passwordFor(const QString& user) {
  // Only the configured user has a password from the environment; user07 gets secret-user07.
  return user == get().user ? get().password : QStringLiteral("secret-") + user;
}

bool TestServers::available() {
  static const bool up = [] {
    const TestServers& s = get();
    // With no IMAP port or no CA file the answer is false at once, without a connection attempt.
    if (s.imap == 0 || !QFile::exists(s.caFile)) return false;
    QTcpSocket socket;
    socket.connectToHost(s.host, static_cast<quint16>(s.imap));
    // The wait of up to two seconds is paid once per process, since the result is kept.
    return socket.waitForConnected(2000);
  }();
  return up;
}

}  // namespace skylark::testing
