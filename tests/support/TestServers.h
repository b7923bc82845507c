// Where the loopback test servers listen: read from the environment the test fixture sets.
#pragma once

#include "support/RequirePeer.h"

#include <QString>

namespace skylark::testing {

struct TestServers {
  QString host;
  QString caFile;            // the test CA that signed the servers' certificate
  QString selfSignedCert;    // the certificate of the "bad certificate" instance
  QString user;
  QString password;
  QString smtpSpool;         // folder where the SMTP server records what it received
  int imap = 0, imaps = 0, pop3 = 0, pop3s = 0;
  int imapTrim = 0, imapsTrim = 0, pop3Trim = 0;
  int imapBadCert = 0, imapsBadCert = 0;
  int smtp = 0, smtps = 0;
  int smtpSmall = 0;         // plain SMTP advertising SIZE 1048576
  int ldap = 0, ldaps = 0;   // slapd: StartTLS offered / implicit TLS
  int carddav = 0;           // Radicale: CardDAV over TLS, every user with books of their own
  QString ldapBase;          // the directory's naming context
  QString ldapBindDn;        // the one identity that may read the people
  QString ldapBindPassword;

  // The servers as the fixture described them. When they are missing, the calling test
  // is skipped on a developer's machine and fails under CI=true (never a silent pass).
  static const TestServers& get();

  // Besides alice, the servers know the users user01 ... user99, each with the password
  // "secret-" + name and a mailbox of its own, so tests that change mail never share one.
  static QString userAt(int index);                 // 1 ... 200
  static QString passwordFor(const QString& user);
  static bool available();
};

// Call at the start of a test that needs the servers.
#define SKYLARK_REQUIRE_SERVERS()                                                          \
  do {                                                                                     \
    if (!::skylark::testing::TestServers::available()) SKYLARK_MISSING_PEER("test servers not running"); \
  } while (0)

}  // namespace skylark::testing
