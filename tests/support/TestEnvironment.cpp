// Reads build/test-servers.env (KEY=VALUE lines written at configure time) into the environment.
#include "support/TestEnvironment.h"

#include <QFile>

namespace skylark::testing {

void loadTestEnvironment() {
  // A main-thread wait aborts every test run, and the programs the tests launch, unless the
  // caller asked otherwise (SKYLARK_THREAD_FAULTS=log lists them all in one run).
  if (qEnvironmentVariableIsEmpty("SKYLARK_THREAD_FAULTS")) qputenv("SKYLARK_THREAD_FAULTS", "abort");
  if (qEnvironmentVariableIsEmpty("SKYLARK_TEST_DATA")) qputenv("SKYLARK_TEST_DATA", SKYLARK_TEST_DATA_DIR);
  QFile file(QStringLiteral(SKYLARK_TEST_ENV_FILE));
  if (!file.open(QIODevice::ReadOnly)) return;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq);
    if (qEnvironmentVariableIsEmpty(key.constData())) qputenv(key.constData(), line.mid(eq + 1));
  }
}

}  // namespace skylark::testing
