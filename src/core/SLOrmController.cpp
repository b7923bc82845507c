// The in-memory store and the one place where every store's change is made and, when its backing
// fails, undone.
#include "core/SLOrmController.h"

#include "core/SLOrmControllerDb.h"
#include "core/SLOrmControllerPlist.h"
#include "core/SLOrmControllerUserDefault.h"
#include "platform/foundation/UserDefaults.h"

namespace skylark {

namespace {

bool hasKey(const std::shared_ptr<SLOrm>& record) { return record && !record->keyx().isEmpty(); }

}  // namespace

std::shared_ptr<SLOrmController> SLOrmController::ormControllerRam() { return std::make_shared<SLOrmController>(); }

std::shared_ptr<SLOrmControllerPlist> SLOrmController::ormControllerPlist(const QString& dir) {
  return std::make_shared<SLOrmControllerPlist>(dir);
}

std::shared_ptr<SLOrmControllerDb> SLOrmController::ormControllerDb(const QString& path, const std::shared_ptr<SLOrm>& base) {
  return SLOrmControllerDb::open(path, base);
}

std::shared_ptr<SLOrmControllerUserDefault> SLOrmController::ormControllerUserDefault(const QString& key) {
  return ormControllerUserDefault(key, UserDefaults::standard());
}

std::shared_ptr<SLOrmControllerUserDefault> SLOrmController::ormControllerUserDefault(const QString& key, UserDefaults& defaults) {
  return std::make_shared<SLOrmControllerUserDefault>(key, defaults);
}

QString SLOrmController::typeDescFor(qint64 kind) {
  switch (kind) {
    case ORM_RAM: return QStringLiteral("ORM_RAM");
    case ORM_PLIST: return QStringLiteral("ORM_PLIST");
    case ORM_DB: return QStringLiteral("ORM_DB");
    case ORM_USERDEFAULT: return QStringLiteral("ORM_USERDEFAULT");
    default: return QStringLiteral("ERROR NO TYPE");
  }
}

QString SLOrmController::description() const {
  return QStringLiteral("SL2OrmController %1 models %2").arg(typeDesc()).arg(models_.size());
}

std::shared_ptr<SLOrm> SLOrmController::objectforKey(const QString& key) const {
  if (key.isEmpty()) return nullptr;
  return models_.value(key);
}

bool SLOrmController::addLoaded(const std::shared_ptr<SLOrm>& record) {
  if (!hasKey(record) || models_.contains(record->keyx())) return false;
  models_.insert(record->keyx(), record);
  return true;
}

bool SLOrmController::addObject(const std::shared_ptr<SLOrm>& record) {
  if (!addLoaded(record)) return false;
  if (backAdd(record)) return true;
  restore(record->keyx(), nullptr);
  return false;
}

bool SLOrmController::updateObject(const std::shared_ptr<SLOrm>& record) {
  if (!hasKey(record)) return false;
  const QString key = record->keyx();
  const std::shared_ptr<SLOrm> previous = models_.value(key);
  models_.insert(key, record);
  if (backUpdate(record, previous)) return true;
  restore(key, previous);
  return false;
}

bool SLOrmController::removeObject(const std::shared_ptr<SLOrm>& record) {
  if (!hasKey(record)) return false;
  const QString key = record->keyx();
  const std::shared_ptr<SLOrm> previous = models_.take(key);
  if (backRemove(record, previous)) return true;
  restore(key, previous);
  return false;
}

void SLOrmController::restore(const QString& key, const std::shared_ptr<SLOrm>& previous) {
  if (previous) {
    models_.insert(key, previous);
  } else {
    models_.remove(key);
  }
}

bool SLOrmController::backAdd(const std::shared_ptr<SLOrm>&) { return true; }
bool SLOrmController::backUpdate(const std::shared_ptr<SLOrm>&, const std::shared_ptr<SLOrm>&) { return true; }
bool SLOrmController::backRemove(const std::shared_ptr<SLOrm>&, const std::shared_ptr<SLOrm>&) { return true; }

}  // namespace skylark
