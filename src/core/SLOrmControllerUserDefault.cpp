// Records kept in the user defaults, with the key list kept current after every change.
#include "core/SLOrmControllerUserDefault.h"
#include "core/LogSink.h"

#include "platform/foundation/UserDefaults.h"

#include <algorithm>

namespace skylark {

SLOrmControllerUserDefault::SLOrmControllerUserDefault(const QString& key, UserDefaults& defaults)
    : SLOrmController(ORM_USERDEFAULT), keyx_(key), defaults_(defaults) {
  loadFromDefault();
}

void SLOrmControllerUserDefault::loadFromDefault() {
  if (!defaults_.contains(keyx_)) return;
  for (const QString& key : defaults_.stringListValue(keyx_)) {
    const QString entryKey = SLOrm::userDefaultsKey(keyx_, key);
    if (!defaults_.contains(entryKey)) continue;
    if (std::shared_ptr<SLOrm> record = SLOrm::ormWithDictionary(defaults_.value(entryKey))) addLoaded(record);
  }
}

Error SLOrmControllerUserDefault::updateKeys() { return writeKeys(models().keys()); }

Error SLOrmControllerUserDefault::writeKeys(QStringList keys) {
  keys.sort();
  return defaults_.setValue(keyx_, keys);
}

void SLOrmControllerUserDefault::restoreKeys(const QString& key, bool wasPresent) {
  QStringList keys = models().keys();
  keys.removeAll(key);
  if (wasPresent) keys << key;
  if (const Error e = writeKeys(keys))
    SystemLog(kLogWordError, QStringLiteral("%1: the key list could not be put back: %2").arg(keyx_, e.description));
}

void SLOrmControllerUserDefault::restoreEntry(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) {
  const Error e = previous ? previous->writeToUserDefaults(keyx_, defaults_) : record->deleteFromUserDefaults(keyx_, defaults_);
  if (e) SystemLog(kLogWordError, QStringLiteral("%1: a record could not be put back: %2").arg(keyx_, e.description));
}

bool SLOrmControllerUserDefault::backAdd(const std::shared_ptr<SLOrm>& record) {
  if (record->writeToUserDefaults(keyx_, defaults_).ok() && updateKeys().ok()) return true;
  restoreEntry(record, nullptr);
  restoreKeys(record->keyx(), false);
  return false;
}

bool SLOrmControllerUserDefault::backUpdate(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) {
  // A key new to the store joins the key list, or the record would be lost at the next opening.
  if (record->writeToUserDefaults(keyx_, defaults_).ok() && (previous || updateKeys().ok())) return true;
  restoreEntry(record, previous);
  if (!previous) restoreKeys(record->keyx(), false);
  return false;
}

bool SLOrmControllerUserDefault::backRemove(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) {
  if (record->deleteFromUserDefaults(keyx_, defaults_).ok() && updateKeys().ok()) return true;
  if (previous) restoreEntry(previous, previous);
  restoreKeys(record->keyx(), bool(previous));
  return false;
}

}  // namespace skylark
