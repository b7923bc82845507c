// A loopback stand-in of the tests' own (a script under tests/servers) started by a test and
// stopped with it: its first line names its ports ("PORT n [m]").
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/EndsWithTest.h"
#include "support/WaitFor.h"

namespace skylark::testing {

struct ScriptServer {
  QProcess process;
  QList<int> ports;
  QString why;
  bool start(const QString& script, const QStringList& args) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithTest(process);
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(SKYLARK_TESTS_DIR "/servers/") + script} + args);
    if (!process.waitForStarted(10000) ||
        !waitFor([&] { return process.canReadLine() || process.waitForReadyRead(100) || process.state() == QProcess::NotRunning; }))
      return why = script + QStringLiteral(" did not start"), false;
    const QList<QByteArray> words = process.readLine().trimmed().split(' ');
    for (qsizetype i = 1; i < words.size(); ++i) ports << words[i].toInt();
    if (words.value(0) != "PORT" || ports.isEmpty() || ports.contains(0)) return why = script + QStringLiteral(" named no port"), false;
    return true;
  }
  ~ScriptServer() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
};

}  // namespace skylark::testing
