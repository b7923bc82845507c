// Helpers of the mail-layer tests: reading fixtures and asking an independent MIME reader.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace skylark::testing {

inline QString mailFixturePath(const QString& name) {
  return qEnvironmentVariable("SKYLARK_TEST_DATA", QStringLiteral(SKYLARK_TESTS_DIR "/data")) +
         QStringLiteral("/platform/mail/") + name;
}

inline QByteArray readMailFixture(const QString& name) {
  QFile f(mailFixturePath(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Python's email package reads the message from stdin and answers a JSON description
// (tests/platform/mail/describe_message.py); an empty object when it could not run.
inline QJsonObject describeWithPython(const QByteArray& message) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_TESTS_DIR "/platform/mail/describe_message.py")});
  if (!p.waitForStarted(10000)) return {};
  p.write(message);
  p.closeWriteChannel();
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

}  // namespace skylark::testing
