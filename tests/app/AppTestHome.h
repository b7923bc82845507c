// A data folder of its own for one test: SKYLARK_HOME points at a temporary folder while it
// lives, and the shared controller is let go at its end.
#pragma once

#include "support/InstallKeyForTesting.h"
#include "core/Logic.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/TestServers.h"

namespace skylark::testing {

struct Home {
  QTemporaryDir dir;
  QByteArray old = qgetenv("SKYLARK_HOME");
  Home() { qputenv("SKYLARK_HOME", dir.path().toUtf8()); }
  ~Home() {
    Logic::setSharedLogic(skylark::testing::installKeyForTesting(), nullptr);
    if (old.isEmpty())
      qunsetenv("SKYLARK_HOME");
    else
      qputenv("SKYLARK_HOME", old);
  }
};

// Describes the loopback servers in the demo account's file, for the Dovecot test user of that
// index: a program launched with DemoAccount::kVariable naming the file registers that account.
inline bool writeDemoServers(const QString& file, int userIndex) {
  const TestServers& servers = TestServers::get();
  const QString user = TestServers::userAt(userIndex);
  QFile description(file);
  if (!description.open(QIODevice::WriteOnly)) return false;
  return description.write(QStringLiteral("SKYLARK_TEST_CA=%1\nSKYLARK_DEMO_USER=%2\nSKYLARK_DEMO_PASSWORD=%3\n"
                                          "SKYLARK_TEST_IMAPS_PORT=%4\nSKYLARK_TEST_SMTPS_PORT=%5\n")
                               .arg(servers.caFile, user, TestServers::passwordFor(user))
                               .arg(servers.imaps)
                               .arg(servers.smtps)
                               .toUtf8()) > 0;
}

}  // namespace skylark::testing
