// A few settings outside the preference archive (split positions, the session counter, global
// shortcuts, stores kept in the user defaults), in an ini file through QSettings.
#pragma once

#include "platform/foundation/Error.h"

#include <QStringList>
#include <QVariant>
#include <memory>
#include <mutex>

class QSettings;

namespace skylark {

// Keys are taken exactly as given ("/" and "\\" do not make groups). Every change is written
// at once. Safe to use from any thread.
class UserDefaults {
 public:
  explicit UserDefaults(const QString& iniPath);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The program's defaults: UserDefaults.ini in the data folder's General, as at first use.
  static UserDefaults& standard();

  QVariant value(const QString& key, const QVariant& fallback = {}) const;
  QString stringValue(const QString& key, const QString& fallback = {}) const;
  qint64 integerValue(const QString& key, qint64 fallback = 0) const;
  double doubleValue(const QString& key, double fallback = 0) const;
  bool boolValue(const QString& key, bool fallback = false) const;
  QByteArray dataValue(const QString& key, const QByteArray& fallback = {}) const;
  QStringList stringListValue(const QString& key, const QStringList& fallback = {}) const;
  QVariantMap mapValue(const QString& key, const QVariantMap& fallback = {}) const;
  bool contains(const QString& key) const;
  QStringList keys() const;

  Error setValue(const QString& key, const QVariant& value);
  Error remove(const QString& key);

  QString path() const { return path_; }

 private:
  Error syncLocked();

  const QString path_;
  mutable std::mutex mutex_;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace skylark
