// User defaults over an ini file.
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace skylark {

namespace {

// QSettings reads "/" and "\\" as group separators; escaping them (and the escape itself)
// keeps every key one flat entry.
QString encodeKey(const QString& key) {
  QString out;
  out.reserve(key.size());
  // One pass over the input, so the percent signs it adds are not escaped again: "a/b%" becomes
  // "a%2Fb%25".
  for (QChar c : key) {
    if (c == QLatin1Char('%')) out += QStringLiteral("%25");
    else if (c == QLatin1Char('/')) out += QStringLiteral("%2F");
    else if (c == QLatin1Char('\\')) out += QStringLiteral("%5C");
    else out += c;
  }
  return out;
}

QString decodeKey(const QString& stored) {
  QString out = stored;
  out.replace(QStringLiteral("%2F"), QStringLiteral("/"));
  out.replace(QStringLiteral("%5C"), QStringLiteral("\\"));
  // "%25" has to be undone last. The key "%2F" is stored as "%252F"; undoing "%25" first would
  // turn it into "%2F" and then wrongly into "/".
  out.replace(QStringLiteral("%25"), QStringLiteral("%"));
  return out;
}

}  // namespace

UserDefaults::UserDefaults(const QString& iniPath) : path_(iniPath) {
  QDir().mkpath(QFileInfo(iniPath).absolutePath());
  settings_ = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
  // Never deleted, so it stays usable while other statics are destroyed at exit. The path is
  // worked out once, on the first call.
  static auto* defaults =
      new UserDefaults(DataFolder::path(DataFolder::Subfolder::General) + QStringLiteral("/UserDefaults.ini"));
  return *defaults;
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const {
  if (key.isEmpty()) return fallback;
  // The typed getters reach the settings through this method, so they must not hold mutex_
  // themselves: it is not recursive.
  std::lock_guard lock(mutex_);
  return settings_->value(encodeKey(key), fallback);
}

QString UserDefaults::stringValue(const QString& key, const QString& fallback) const {
  // No fallback is passed on, so a missing key comes back invalid and can be told from a stored
  // empty string.
  const QVariant v = value(key);
  return v.canConvert<QString>() && v.isValid() ? v.toString() : fallback;
}

qint64 UserDefaults::integerValue(const QString& key, qint64 fallback) const {
  bool ok = false;
  // ok is false both for a missing key and for text that is not a whole number, so "42" gives 42
  // and "abc" gives the fallback.
  const qint64 n = value(key).toLongLong(&ok);
  return ok ? n : fallback;
}

double UserDefaults::doubleValue(const QString& key, double fallback) const {
  bool ok = false;
  const double n = value(key).toDouble(&ok);
  return ok ? n : fallback;
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const {
  const QVariant v = value(key);
  if (!v.isValid()) return fallback;
  // Ini files give strings back: only the texts a bool was written as count.
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("1")) return true;
    if (s == QLatin1String("false") || s == QLatin1String("0")) return false;
    return fallback;
  }
  // Reached by values that are not strings, such as a bool still held as one; QVariant's own
  // conversion decides.
  return v.toBool();
}

QByteArray UserDefaults::dataValue(const QString& key, const QByteArray& fallback) const {
  const QVariant v = value(key);
  // The fallback covers only a missing key; a value of another type is converted, and may come out
  // empty.
  return v.isValid() ? v.toByteArray() : fallback;
}

QStringList UserDefaults::stringListValue(const QString& key, const QStringList& fallback) const {
  const QVariant v = value(key);
  return v.isValid() ? v.toStringList() : fallback;
}

QVariantMap UserDefaults::mapValue(const QString& key, const QVariantMap& fallback) const {
  const QVariant v = value(key);
  // Stricter than the list and data getters: a value of any other type gives the fallback, with no
  // conversion tried.
  return v.typeId() == QMetaType::QVariantMap ? v.toMap() : fallback;
}

bool UserDefaults::contains(const QString& key) const {
  if (key.isEmpty()) return false;
  std::lock_guard lock(mutex_);
  return settings_->contains(encodeKey(key));
}

QStringList UserDefaults::keys() const {
  std::lock_guard lock(mutex_);
  QStringList out;
  // Decoded, so callers get back the keys they passed to setValue.
  for (const QString& stored : settings_->allKeys()) out << decodeKey(stored);
  return out;
}

Error UserDefaults::setValue(const QString& key, const QVariant& value) {
  if (key.isEmpty()) return Error(kSkylarkErrorDomain, 1, QStringLiteral("A user-defaults key is empty"));
  std::lock_guard lock(mutex_);
  // QSettings changes only its memory here; the sync under the same lock writes it out, so the
  // returned Error covers this change.
  settings_->setValue(encodeKey(key), value);
  return syncLocked();
}

Error UserDefaults::remove(const QString& key) {
  // An empty key can never have been stored, so removing it succeeds without touching the file.
  if (key.isEmpty()) return {};
  std::lock_guard lock(mutex_);
  settings_->remove(encodeKey(key));
  return syncLocked();
}

Error UserDefaults::syncLocked() {
  // Needs mutex_ held by the caller. sync also merges in changes other programs made to the file,
  // and status is read after it because sync itself returns nothing.
  settings_->sync();
  if (settings_->status() == QSettings::NoError) return {};
  return Error(kSkylarkErrorDomain, 1, QStringLiteral("Cannot write the settings file %1").arg(path_),
               {{QStringLiteral("path"), path_}});
}

}  // namespace skylark
