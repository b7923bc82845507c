// Facts about the application and the machine, read once when the shared instance is made.
#pragma once

#include <QString>

#include "core/LockedValue.h"

namespace skylark {

// The application's version (the build's project version) and identifier.
QString ApplicationVersion();
inline const QString kApplicationId = QStringLiteral("com.skylark.Skylark");

class Info {
 public:
  // The one instance, filled by Initialize on first call.
  static Info& sharedInfo();

  Info() = default;
  Info(const Info&) = delete;
  Info& operator=(const Info&) = delete;

  // Reads every field from the system and writes the start-up console line.
  void Initialize();

  QString appVersion() const { return appVersion_.get(); }
  void setAppVersion(const QString& v) { appVersion_.set(v); }
  QString appId() const { return appId_.get(); }
  void setAppId(const QString& v) { appId_.set(v); }
  QString version() const { return version_.get(); }  // operating-system version "major.minor.patch"
  void setVersion(const QString& v) { version_.set(v); }
  QString system() const { return system_.get(); }   // hardware model; empty when unreadable, never null
  void setSystem(const QString& v) { system_.set(v); }
  QString ram() const { return ram_.get(); }      // physical memory in whole decimal gigabytes
  void setRam(const QString& v) { ram_.set(v); }

  // The pieces of Initialize, kept apart so that each rule can be checked on its own.
  // "6.1.0-18-amd64" gives "6.1.0"; a number that cannot be read counts as 0.
  static QString VersionFromRelease(const QString& release);
  // The first line of the model file, trimmed; "" when the file cannot be read.
  static QString HardwareModelFromFile(const QString& path);
  // Bytes to whole decimal gigabytes (unsigned division by 1,000,000,000).
  static QString RamText(quint64 bytes);

 private:
  LockedValue<QString> appVersion_, appId_, version_, system_{QStringLiteral("")}, ram_;
};

}  // namespace skylark
