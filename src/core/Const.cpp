// The build switches and their values in this build.
#include "core/Const.h"

namespace skylark {

Const& Const::sharedConst() {
  static Const instance;  // thread-safe once-only construction
  return instance;
}

void Const::Initialize() {
  // Same order as ever: test is written twice on purpose, the last write wins.
  setTestbtn(false);
  setRunType(QStringLiteral("STORE"));
  setXMailer(QStringLiteral("Skylark"));
  setPluginEnabled(true);
  setSharingAccountEnabled(true);
  setIdle(true);
  setUpdate(true);
  setFetch(true);
  setTest(false);
  setTrack(false);
  setSkoppia(false);
  setHockeyButtons(false);
  setTest(false);
  setLoggyConn(false);
  setHockeyAppLevel(3);
  setHockeyId(QStringLiteral("5a9c0e2b7d4f61a8c3e05b9d2f7a6c14"));
}

void Const::Loggy(const QString& text) {
  if (sharedConst().loggy()) SystemLog(kLogWordDebug, text);
}

}  // namespace skylark
