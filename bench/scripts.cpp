// A user's script call against its anchors in the same run: script_call_ms, an echo script
// (`cat`) given one message record and answering it back, against anchor_spawn_sh_ms, starting
// `/bin/sh -c true` and waiting for its end; and timeout_overrun_ms, how long past its time limit
// a script that never ends takes to be answered as failed. Wall clock; best of 15 (the overrun:
// the worst of 5).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include "scripting/TCallScript.h"

using namespace skylark;

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// One call, the loop turning until its answer.
ScriptAnswer callOnce(const QString& path, int limitMs) {
  std::optional<ScriptAnswer> answer;
  const QList<ScriptParameter> parameters = {
      {ScriptParameter::Kind::Record, QJsonObject{{QStringLiteral("subject"), QStringLiteral("Journey: read me")}}}};
  TCallScript::call(path, QStringLiteral("processmessage"), parameters, [&](ScriptAnswer a) { answer = std::move(a); },
                    limitMs);
  QElapsedTimer bound;
  bound.start();
  while (!answer && bound.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return answer.value_or(ScriptAnswer{false, {}, QStringLiteral("no answer")});
}

QString script(const QDir& dir, const QString& name, const QByteArray& text) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(text);
  f.close();
  ::chmod(QFile::encodeName(path).constData(), 0700);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  const QDir dir(temp.path());
  ::chmod(QFile::encodeName(temp.path()).constData(), 0700);
  const QString echo = script(dir, QStringLiteral("echo.sh"), "#!/bin/sh\ncat\n");
  const QString hangs = script(dir, QStringLiteral("hangs.sh"), "#!/bin/sh\nexec sleep 300\n");

  double anchor = 1e30, call = 1e30;
  for (int i = 0; i < 15; ++i) {
    QElapsedTimer t;
    t.start();
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("true")});
    sh.waitForFinished();
    anchor = std::min(anchor, msSince(t));
    t.restart();
    const ScriptAnswer a = callOnce(echo, TCallScript::kTimeLimitMs);
    if (!a.ok) {
      std::fprintf(stderr, "the echo failed: %s\n", qPrintable(a.error));
      return 1;
    }
    call = std::min(call, msSince(t));
  }
  constexpr int kLimitMs = 200;
  double overrun = -1e30;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    const ScriptAnswer a = callOnce(hangs, kLimitMs);
    if (a.ok) return 1;
    overrun = std::max(overrun, msSince(t) - kLimitMs);
  }
  std::printf("anchor_spawn_sh_ms: %.3f\n", anchor);
  std::printf("script_call_ms: %.3f\n", call);
  std::printf("script_call_limit_ms: %.3f\n", 2 * anchor + 2);
  std::printf("timeout_overrun_ms: %.3f\n", overrun);
  std::printf("timeout_overrun_ratio: %.2f\n", overrun / anchor);
  return 0;
}
