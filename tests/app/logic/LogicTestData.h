// The fixture folder of the controller's tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace skylark::testing {

inline QString logicTestDataPath(const QString& name) {
  // The environment variable replaces the built-in data folder; the subfolder is added in both
  // cases.
  return qEnvironmentVariable("SKYLARK_TEST_DATA", QStringLiteral(SKYLARK_TESTS_DIR "/data")) +
         QStringLiteral("/app/logic/") + name;
}

inline QByteArray logicTestData(const QString& name) {
  QFile file(logicTestDataPath(name));
  // A file that cannot be opened gives the same empty array as an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace skylark::testing
