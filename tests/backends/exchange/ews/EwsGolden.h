// The Exchange tests' golden request files.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace skylark::ews::testing {

inline QByteArray golden(const QString& name) {
  QFile f(QStringLiteral(SKYLARK_TEST_DATA_DIR "/backends/exchange/ews/") + name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace skylark::ews::testing
