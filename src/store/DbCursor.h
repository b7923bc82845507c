// The rows of one statement, read one at a time: as a dictionary keyed by column name, or by
// column position (the fast path of the start-up load). Lives inside its DatabaseQueue closure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

struct sqlite3_stmt;

namespace skylark {

class DbConnection;

class DbCursor {
 public:
  DbCursor() = default;
  DbCursor(DbCursor&& other) noexcept;
  DbCursor& operator=(DbCursor&& other) noexcept;
  ~DbCursor() { close(); }
  DbCursor(const DbCursor&) = delete;
  DbCursor& operator=(const DbCursor&) = delete;

  // False when the statement could not be prepared or bound.
  bool isValid() const { return stmt_ != nullptr; }
  // Steps to the next row; false at the end or on an error (the connection records it).
  bool next();
  int columnCount() const;
  // Column name -> value: INTEGER as qint64, REAL as double, BLOB as QByteArray, TEXT as
  // QString, NULL as a null QVariant (std::nullptr_t). A later column of the same name wins.
  QVariantMap rowDictionary() const;
  QVariant valueForColumn(int column) const;
  qint64 int64ForColumn(int column) const;  // NULL gives 0, REAL is truncated
  double doubleForColumn(int column) const;  // INTEGER is widened
  QByteArray dataForColumn(int column) const;
  // The same bytes in SQLite's own buffer, valid until the cursor moves on or closes.
  QByteArrayView dataViewForColumn(int column) const;
  QString stringForColumn(int column) const;
  bool isNullColumn(int column) const;
  // Resets the statement and gives it back to the connection.
  void close();

 private:
  friend class DbConnection;
  DbCursor(DbConnection* connection, sqlite3_stmt* stmt, bool kept) : connection_(connection), stmt_(stmt), kept_(kept) {}

  DbConnection* connection_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool kept_ = false;
};

}  // namespace skylark
