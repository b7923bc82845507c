// A record store in a SQLite table shaped after a base record: the column idx, one column per field
// that holds a value on the base record (INTEGER for numbers, TEXT for strings, BLOB for the rest),
// and "keyx" and "typex", so every record is one row and is read back when the store opens.
#pragma once

#include "core/SLOrmController.h"

struct sqlite3;

namespace skylark {

// Blocking: use it from a background queue, one thread at a time.
class SLOrmControllerDb : public SLOrmController {
 public:
  // nullptr when there is no base record, the database cannot be opened or the table cannot be
  // made. The table is named by the base record's key (its class name when it has none).
  static std::shared_ptr<SLOrmControllerDb> open(const QString& path, const std::shared_ptr<SLOrm>& base);
  ~SLOrmControllerDb() override;

  const QString& dir() const { return dir_; }
  const QString& name() const { return name_; }
  const std::shared_ptr<SLOrm>& ormBase() const { return ormBase_; }

  // Makes the table and its columns, then reads every row into memory (a row that gives no record
  // is skipped and logged; of two rows with one key the first is kept). False when the table
  // cannot be made or read.
  bool loadFromDb();
  // The table's column names, in table order.
  QStringList columnNames() const;

  // An SQL identifier in double quotes, inner quotes doubled.
  static QString quoteIdentifier(const QString& identifier);

 protected:
  bool backAdd(const std::shared_ptr<SLOrm>& record) override;
  bool backUpdate(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) override;
  bool backRemove(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) override;

 private:
  struct PrivateTag {};

 public:
  SLOrmControllerDb(PrivateTag, const QString& path, std::shared_ptr<SLOrm> base, sqlite3* db);

 private:
  bool execute(const QString& sql, const QVariantList& arguments = {});
  // Adds a column, typed by the value, for every name the table lacks, in the order given.
  bool ensureColumns(const QList<std::pair<QString, QVariant>>& values);
  bool writeRow(const SLOrm& record);
  int deleteRows(const QString& key);  // rows removed, -1 on failure

  const QString dir_;
  QString name_;
  const std::shared_ptr<SLOrm> ormBase_;
  sqlite3* db_;
};

}  // namespace skylark
