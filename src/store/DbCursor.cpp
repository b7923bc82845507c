// Row reading of one statement.
#include "store/DbCursor.h"

#include <sqlite3.h>

#include "store/DbConnection.h"

namespace skylark {

// Walks the rows of one prepared SQLite statement and converts its columns to Qt values. The
// connection makes the cursor; the caller steps it with next(), reads columns by position or the
// row as a map, and closes it, which hands the statement back through release() together with the
// kept flag. Moving transfers that duty and empties the source, so two cursors never release the
// same statement.
DbCursor::DbCursor(DbCursor&& other) noexcept
    : connection_(other.connection_), stmt_(other.stmt_), kept_(other.kept_) {
  other.stmt_ = nullptr;
  other.connection_ = nullptr;
}

DbCursor& DbCursor::operator=(DbCursor&& other) noexcept {
  // Without this check a self-move would close the very statement it is meant to keep.
  if (this != &other) {
    // The statement already held goes back first; overwriting stmt_ would leave it unreleased.
    close();
    connection_ = other.connection_;
    stmt_ = other.stmt_;
    kept_ = other.kept_;
    other.stmt_ = nullptr;
    other.connection_ = nullptr;
  }
  return *this;
}

bool DbCursor::next() {
  if (!stmt_) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  // SQLITE_DONE is the ordinary end and records nothing. Any other code, such as SQLITE_BUSY, is
  // noted on the connection with the SQL text, because the caller sees false in both cases.
  if (rc != SQLITE_DONE && connection_) {
    sqlite3* db = sqlite3_db_handle(stmt_);
    connection_->setError(rc, QString::fromUtf8(sqlite3_errmsg(db)), QString::fromUtf8(sqlite3_sql(stmt_)));
  }
  return false;
}

int DbCursor::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

QVariant DbCursor::valueForColumn(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return QVariant(qint64(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(stmt_, column));
    case SQLITE_BLOB: {
      // The pointer is fetched before the size: the pointer call may convert the value, and the
      // byte count has to describe the converted form.
      const void* bytes = sqlite3_column_blob(stmt_, column);
      const int size = sqlite3_column_bytes(stmt_, column);
      return QVariant(QByteArray(static_cast<const char*>(bytes), size));
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      const int size = sqlite3_column_bytes(stmt_, column);
      return QVariant(QString::fromUtf8(text, size));
    }
    // NULL ends up here. The column stays in the row map, with a value whose isNull() is true.
    default:
      return QVariant::fromValue(nullptr);
  }
}

QVariantMap DbCursor::rowDictionary() const {
  QVariantMap row;
  if (!stmt_) return row;
  const int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) row.insert(QString::fromUtf8(sqlite3_column_name(stmt_, i)), valueForColumn(i));
  return row;
}

qint64 DbCursor::int64ForColumn(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }
double DbCursor::doubleForColumn(int column) const { return stmt_ ? sqlite3_column_double(stmt_, column) : 0; }
bool DbCursor::isNullColumn(int column) const { return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

QByteArray DbCursor::dataForColumn(int column) const {
  if (!stmt_) return {};
  const void* bytes = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  // SQLite gives a null pointer for NULL and for a zero-length blob alike, so both read as a null
  // array; isNullColumn() tells them apart.
  return bytes ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray();
}

QByteArrayView DbCursor::dataViewForColumn(int column) const {
  if (!stmt_) return {};
  const void* bytes = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return bytes ? QByteArrayView(static_cast<const char*>(bytes), size) : QByteArrayView();
}

QString DbCursor::stringForColumn(int column) const {
  if (!stmt_) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column)) : QString();
}

void DbCursor::close() {
  // Turns a second close into a no-op, so the destructor can follow an explicit close().
  if (!stmt_) return;
  if (connection_) connection_->release(stmt_, kept_);
  stmt_ = nullptr;
  connection_ = nullptr;
}

}  // namespace skylark
