// Records kept as rows of a SQLite table. Every value is bound as a parameter; table and column
// names come from record keys and field tables and are always quoted.
#include "core/SLOrmControllerDb.h"

#include "core/LogSink.h"
#include "core/SqliteSetup.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/VariantKind.h"

#include <QFile>

#include <sqlite3.h>

namespace skylark {

namespace {

const QString kKeyColumn = QStringLiteral("keyx");
const QString kTypeColumn = QStringLiteral("typex");
const QString kIndexColumn = QStringLiteral("idx");

void logError(const QString& text) { SystemLog(kLogWordError, QStringLiteral("SL2OrmControllerDb %1").arg(text)); }

struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement(sqlite3* db, const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &handle, nullptr) != SQLITE_OK) handle = nullptr;
  }
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

bool isReal(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

bool isNumber(const QVariant& v) { return isIntegerMetaType(v.typeId()) || isReal(v) || v.typeId() == QMetaType::Bool; }

// The column type a value asks for.
const char* columnType(const QVariant& v) {
  if (isNumber(v)) return "INTEGER";
  if (v.typeId() == QMetaType::QString) return "TEXT";
  return "BLOB";
}

// Numbers and strings as themselves; everything else as a binary property list, so dates, data,
// arrays and dictionaries come back with their types.
bool bind(sqlite3_stmt* statement, int index, const QVariant& value) {
  if (isReal(value)) return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
  if (isNumber(value)) return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
  if (value.typeId() == QMetaType::QString) {
    const QByteArray utf8 = value.toString().toUtf8();
    return sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK;
  }
  Error error;
  const QByteArray blob = PropertyList::toData(value, PropertyList::Format::Binary, &error);
  if (!error.ok() || blob.isEmpty()) return false;
  return sqlite3_bind_blob64(statement, index, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

// An invalid variant for NULL and for a blob that is no property list.
QVariant columnValue(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT: return sqlite3_column_double(statement, index);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
      return QString::fromUtf8(text, sqlite3_column_bytes(statement, index));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
      return PropertyList::fromData(QByteArrayView(bytes, sqlite3_column_bytes(statement, index)));
    }
    default: return {};
  }
}

QString tableNameFor(const SLOrm& base) {
  const QString key = base.keyx();
  return key.isEmpty() ? base.classInfo().name() : key;
}

}  // namespace

QString SLOrmControllerDb::quoteIdentifier(const QString& identifier) {
  QString inner = identifier;
  inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + inner + QLatin1Char('"');
}

std::shared_ptr<SLOrmControllerDb> SLOrmControllerDb::open(const QString& path, const std::shared_ptr<SLOrm>& base) {
  if (!base || path.isEmpty()) return nullptr;
  // A NUL would cut the statement text short, so a name holding one is refused outright.
  if (tableNameFor(*base).contains(QChar(0))) return nullptr;
  PrepareSqlite();
  sqlite3* db = nullptr;
  const QByteArray file = QFile::encodeName(path);
  if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    logError(QStringLiteral("cannot open the database: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  auto store = std::make_shared<SLOrmControllerDb>(PrivateTag{}, path, base, db);
  return store->loadFromDb() ? store : nullptr;
}

SLOrmControllerDb::SLOrmControllerDb(PrivateTag, const QString& path, std::shared_ptr<SLOrm> base, sqlite3* db)
    : SLOrmController(ORM_DB), dir_(path), name_(tableNameFor(*base)), ormBase_(std::move(base)), db_(db) {}

SLOrmControllerDb::~SLOrmControllerDb() { sqlite3_close(db_); }

bool SLOrmControllerDb::execute(const QString& sql, const QVariantList& arguments) {
  Statement statement(db_, sql);
  if (!statement.handle) {
    logError(QString::fromUtf8(sqlite3_errmsg(db_)));
    return false;
  }
  for (int i = 0; i < arguments.size(); ++i) {
    if (!bind(statement.handle, i + 1, arguments[i])) return false;
  }
  const int rc = sqlite3_step(statement.handle);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    logError(QString::fromUtf8(sqlite3_errmsg(db_)));
    return false;
  }
  return true;
}

QStringList SLOrmControllerDb::columnNames() const {
  QStringList names;
  Statement statement(db_, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoteIdentifier(name_)));
  if (!statement.handle) return names;
  for (int i = 0; i < sqlite3_column_count(statement.handle); ++i)
    names << QString::fromUtf8(sqlite3_column_name(statement.handle, i));
  return names;
}

bool SLOrmControllerDb::ensureColumns(const QList<std::pair<QString, QVariant>>& values) {
  QStringList existing = columnNames();
  for (const auto& [column, value] : values) {
    if (existing.contains(column, Qt::CaseInsensitive)) continue;
    const QString sql = QStringLiteral("ALTER TABLE %1 ADD %2 %3")
                            .arg(quoteIdentifier(name_), quoteIdentifier(column), QString::fromLatin1(columnType(value)));
    if (!execute(sql)) return false;
    existing << column;
  }
  return true;
}

bool SLOrmControllerDb::loadFromDb() {
  if (!execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (idx INTEGER PRIMARY KEY AUTOINCREMENT)").arg(quoteIdentifier(name_))))
    return false;
  // The base record's fields shape the table; keyx and typex find and rebuild each row's record.
  // Columns follow the base record's field order.
  const QVariantMap values = ormBase_->properties();
  QList<std::pair<QString, QVariant>> shape;
  for (const FieldInfo* field : rt_propertiesWithSuperClass(ormBase_->classInfo())) {
    if (values.contains(field->name)) shape.append({field->name, values.value(field->name)});
  }
  shape.append({kKeyColumn, QString()});
  shape.append({kTypeColumn, QString()});
  if (!ensureColumns(shape)) return false;

  Statement statement(db_, QStringLiteral("SELECT * FROM %1 ORDER BY idx").arg(quoteIdentifier(name_)));
  if (!statement.handle) return false;
  const int columns = sqlite3_column_count(statement.handle);
  int rc;
  while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW) {
    QVariantMap values;
    for (int i = 0; i < columns; ++i) {
      const QString column = QString::fromUtf8(sqlite3_column_name(statement.handle, i));
      if (column == kIndexColumn) continue;
      const QVariant value = columnValue(statement.handle, i);
      if (value.isValid()) values.insert(column, value);
    }
    if (std::shared_ptr<SLOrm> record = SLOrm::ormWithDictionary(values)) addLoaded(record);
  }
  return rc == SQLITE_DONE;
}

int SLOrmControllerDb::deleteRows(const QString& key) {
  if (!execute(QStringLiteral("DELETE FROM %1 WHERE keyx = ?").arg(quoteIdentifier(name_)), {key})) return -1;
  return sqlite3_changes(db_);
}

bool SLOrmControllerDb::writeRow(const SLOrm& record) {
  const QVariantMap values = record.propertiesWithType();
  QList<std::pair<QString, QVariant>> needed;
  for (auto it = values.cbegin(); it != values.cend(); ++it) needed.append({it.key(), it.value()});
  if (values.contains(kIndexColumn) || !ensureColumns(needed)) return false;
  QStringList columns, marks;
  QVariantList arguments;
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    columns << quoteIdentifier(it.key());
    marks << QStringLiteral("?");
    arguments << it.value();
  }
  if (!execute(QStringLiteral("BEGIN IMMEDIATE"))) return false;
  const bool ok = deleteRows(record.keyx()) >= 0 &&
                  execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(quoteIdentifier(name_), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                          arguments);
  if (ok && execute(QStringLiteral("COMMIT"))) return true;
  execute(QStringLiteral("ROLLBACK"));
  return false;
}

bool SLOrmControllerDb::backAdd(const std::shared_ptr<SLOrm>& record) { return writeRow(*record); }

bool SLOrmControllerDb::backUpdate(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>&) {
  return writeRow(*record);
}

bool SLOrmControllerDb::backRemove(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) {
  const int removed = deleteRows(record->keyx());
  return removed > 0 || (removed == 0 && previous);
}

}  // namespace skylark
