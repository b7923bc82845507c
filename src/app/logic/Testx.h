// The developer test actions, reachable only while the `testbtn` build switch is on: the
// new-mail alert for the selected message, a message file appended to the support account's
// INBOX, a POP check with its protocol logged, an SMTP check and test send, and an HTML
// flattening. Nothing is built in: the support address, the servers and their log-ins are
// user-default settings (TestSettings). Panels and alerts go through the controller's ports.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class LogicCore;
class UserDefaults;

// The harness's settings, each a user-default key; empty where nothing is set.
struct TestSettings {
  static inline const QString kSupportAddress = QStringLiteral("TestSupportAddress");
  static inline const QString kSmtpHost = QStringLiteral("TestSmtpHost");
  static inline const QString kSmtpPort = QStringLiteral("TestSmtpPort");
  static inline const QString kSmtpUser = QStringLiteral("TestSmtpUser");
  static inline const QString kSmtpPassword = QStringLiteral("TestSmtpPassword");
  static inline const QString kLink = QStringLiteral("TestLink");
  static inline const QString kPopHost = QStringLiteral("TestPopHost");
  static inline const QString kPopPort = QStringLiteral("TestPopPort");
  static inline const QString kPopUser = QStringLiteral("TestPopUser");
  static inline const QString kPopPassword = QStringLiteral("TestPopPassword");

  QString supportAddress;
  // The SMTP test server: port 25 with STARTTLS by default, its certificate verified; without a
  // password no authentication is tried.
  QString smtpHost, smtpUser, smtpPassword;
  qint64 smtpPort = 25;
  // The test message's link target; without one the link text stands alone.
  QString link;
  // The POP test server: port 110 with STARTTLS (a password never goes out in clear text).
  QString popHost, popUser, popPassword;
  qint64 popPort = 110;

  static TestSettings read(const UserDefaults& defaults);
};

class Testx {
 public:
  // The shared instance over the shared controller; null while the switch is off or before the
  // controller exists.
  static std::shared_ptr<Testx> sharedTestx();
  // Over a given controller and settings store (tests).
  Testx(std::weak_ptr<LogicCore> logic, UserDefaults& defaults) : logic_(std::move(logic)), defaults_(defaults) {}

  // The refusal every action answers while the switch is off.
  static Error off();
  static bool enabled();

  // The new-mail alert for the last selected message of the list, as for new mail.
  Error TestNotify();
  // Asks for a message file (main thread), then reads and appends it on background queues.
  Error TestEml();
  // Appends the data to the support account's INBOX on its pool, waiting; an error when no
  // account has the support address or the server refused it.
  Error TestEml(const QByteArray& data);
  // A check of the POP test server with every block of protocol data logged; waits.
  Error TestPop2();

  Error TestPop() { return enabled() ? Error() : off(); }
  Error TestAutoDiscover() { return TestPop(); }
  Error TestSmtp() { return TestPop(); }
  Error TestLookup() { return TestPop(); }

 private:
  std::weak_ptr<LogicCore> logic_;
  UserDefaults& defaults_;
};

class TestXpp {
 public:
  explicit TestXpp(UserDefaults& defaults) : defaults_(defaults) {}

  // Checks the SMTP test account and sends the test message to the support address. A failed
  // check is logged and nothing is built or sent; a failed send is shown as an error alert.
  Error TestSmtp();
  // The fixed quotation flattened to plain text, also printed to standard output.
  static QString Test();

  // The test message from the test account to the support address.
  static QByteArray testMessage(const TestSettings& settings, Error* error = nullptr);

 private:
  UserDefaults& defaults_;
};

}  // namespace skylark
