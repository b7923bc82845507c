// Stores of persistence records keyed by their keyx: this class keeps them in memory; its
// subclasses also mirror every change into a folder of property-list files, a SQLite table or
// the user defaults. A store is used from one thread at a time (off the main thread when it has
// a database).
#pragma once

#include "core/SLOrm.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace skylark {

class SLOrmControllerPlist;
class SLOrmControllerDb;
class SLOrmControllerUserDefault;
class UserDefaults;

class SLOrmController {
 public:
  enum Kind : qint64 { ORM_RAM = 1, ORM_PLIST = 2, ORM_DB = 3, ORM_USERDEFAULT = 4 };

  SLOrmController() : SLOrmController(ORM_RAM) {}
  virtual ~SLOrmController() = default;
  SLOrmController(const SLOrmController&) = delete;
  SLOrmController& operator=(const SLOrmController&) = delete;

  static std::shared_ptr<SLOrmController> ormControllerRam();
  // Loaded from the folder's record files.
  static std::shared_ptr<SLOrmControllerPlist> ormControllerPlist(const QString& dir);
  // Over the database file at `path`, its table shaped after `base`; nullptr when the database
  // cannot be opened or the table made.
  static std::shared_ptr<SLOrmControllerDb> ormControllerDb(const QString& path, const std::shared_ptr<SLOrm>& base);
  // Loaded from the user defaults (the program's own unless a test gives others, which must
  // outlive the store).
  static std::shared_ptr<SLOrmControllerUserDefault> ormControllerUserDefault(const QString& key);
  static std::shared_ptr<SLOrmControllerUserDefault> ormControllerUserDefault(const QString& key, UserDefaults& defaults);

  // "ORM_RAM", "ORM_PLIST", "ORM_DB", "ORM_USERDEFAULT"; "ERROR NO TYPE" for another code.
  static QString typeDescFor(qint64 kind);
  QString typeDesc() const { return typeDescFor(type_); }
  // Every record, in no particular order.
  QList<std::shared_ptr<SLOrm>> objects() const { return models_.values(); }
  // "SL2OrmController <kind> models <count>".
  QString description() const;
  // The record under the key; nullptr for no key or nothing stored.
  std::shared_ptr<SLOrm> objectforKey(const QString& key) const;

  // False, changing nothing, for no record, a record without a key or a key already stored.
  // Otherwise the record is stored and its backing written; when the backing cannot be written
  // the store is put back as it was and the answer is false.
  bool addObject(const std::shared_ptr<SLOrm>& record);
  // False for no record or one without a key. Otherwise the record takes the place of whatever
  // the key held (or is inserted) and its backing is written; undone, false, when that fails.
  bool updateObject(const std::shared_ptr<SLOrm>& record);
  // False for no record or one without a key. Otherwise the key is removed and its backing
  // cleared; undone, false, when that fails. A key that neither the memory nor the backing holds
  // answers false in the file and database stores (there was nothing to remove).
  bool removeObject(const std::shared_ptr<SLOrm>& record);

  const QHash<QString, std::shared_ptr<SLOrm>>& models() const { return models_; }
  qint64 type() const { return type_; }

 protected:
  explicit SLOrmController(qint64 kind) : type_(kind) {}

  // Stores a record read from the backing, writing nothing; false when its key is missing or taken.
  bool addLoaded(const std::shared_ptr<SLOrm>& record);

  // The backing steps, run after the memory step succeeded; `previous` is what the key held
  // before (nullptr when nothing). The memory-only store has none.
  virtual bool backAdd(const std::shared_ptr<SLOrm>& record);
  virtual bool backUpdate(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous);
  virtual bool backRemove(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous);

 private:
  void restore(const QString& key, const std::shared_ptr<SLOrm>& previous);

  QHash<QString, std::shared_ptr<SLOrm>> models_;
  const qint64 type_;
};

}  // namespace skylark
