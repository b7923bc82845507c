// Reads build/test-servers.env (KEY=VALUE lines written at configure time) into the environment.
#include "support/TestEnvironment.h"

#include <QFile>

namespace skylark::testing {

void loadTestEnvironment() {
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
