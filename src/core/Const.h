// The build switches: developer and feature switches fixed in code by Initialize, plus safe mode
// (chosen at launch) and loggy (follows the extended-log preference).
#pragma once

#include <QString>
#include <atomic>
#include <type_traits>

#include "core/LockedValue.h"
#include "core/LogSink.h"

namespace skylark {

class Const {
 public:
  // The one instance; it does not call Initialize.
  static Const& sharedConst();

  Const() = default;
  Const(const Const&) = delete;
  Const& operator=(const Const&) = delete;

  // Sets the switches of this build; called once at launch before setSafeMode.
  void Initialize();

  bool isBeta() const { return false; }

  // Extended-log line, written only while loggy is on.
  static void Loggy(const QString& text);
  // Developer line, written only while test is on. The text is built only then, so callers may
  // pass an expensive formatter: Const::Test([&] { return QString(...); }).
  template <typename MakeText>
    requires std::is_invocable_v<MakeText>
  static void Test(MakeText&& makeText) {
    if (sharedConst().test()) SystemLog(kLogWordDebug, QString(makeText()));
  }
  static void Test(const QString& text) {
    if (sharedConst().test()) SystemLog(kLogWordDebug, text);
  }

#define SKYLARK_CONST_SWITCH(name, setter)                  \
  bool name() const { return name##_.load(); }              \
  void setter(bool value) { name##_.store(value); }
  SKYLARK_CONST_SWITCH(safeMode, setSafeMode)
  SKYLARK_CONST_SWITCH(test, setTest)
  SKYLARK_CONST_SWITCH(boottest, setBoottest)
  SKYLARK_CONST_SWITCH(loggy, setLoggy)
  SKYLARK_CONST_SWITCH(loggyConn, setLoggyConn)
  SKYLARK_CONST_SWITCH(loggyProvider, setLoggyProvider)
  SKYLARK_CONST_SWITCH(loggyConnMailcore, setLoggyConnMailcore)
  SKYLARK_CONST_SWITCH(track, setTrack)
  SKYLARK_CONST_SWITCH(idle, setIdle)
  SKYLARK_CONST_SWITCH(update, setUpdate)
  SKYLARK_CONST_SWITCH(fetch, setFetch)
  SKYLARK_CONST_SWITCH(hockeyButtons, setHockeyButtons)
  SKYLARK_CONST_SWITCH(skoppia, setSkoppia)
  SKYLARK_CONST_SWITCH(testbtn, setTestbtn)
  SKYLARK_CONST_SWITCH(pluginEnabled, setPluginEnabled)
  SKYLARK_CONST_SWITCH(sharingAccountEnabled, setSharingAccountEnabled)
#undef SKYLARK_CONST_SWITCH
  // No constraintsEnabled: the layout-constraint debugging key it fed has no meaning outside
  // the original window system, so the switch is left out.

  qint64 hockeyAppLevel() const { return hockeyAppLevel_.load(); }
  void setHockeyAppLevel(qint64 value) { hockeyAppLevel_.store(value); }

  QString hockeyId() const { return hockeyId_.get(); }
  void setHockeyId(const QString& value) { hockeyId_.set(value); }
  QString xMailer() const { return xMailer_.get(); }
  void setXMailer(const QString& value) { xMailer_.set(value); }
  QString runType() const { return runType_.get(); }
  void setRunType(const QString& value) { runType_.set(value); }

 private:
  std::atomic<bool> safeMode_{false}, test_{false}, boottest_{false}, loggy_{false}, loggyConn_{false},
      loggyProvider_{false}, loggyConnMailcore_{false}, track_{false}, idle_{false}, update_{false},
      fetch_{false}, hockeyButtons_{false}, skoppia_{false}, testbtn_{false}, pluginEnabled_{false},
      sharingAccountEnabled_{false};
  std::atomic<qint64> hockeyAppLevel_{0};
  LockedValue<QString> hockeyId_, xMailer_, runType_;
};

}  // namespace skylark
