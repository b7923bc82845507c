// Another program's SQLite file, read and never written: nothing is created, changed or locked
// beside it. A file with a write-ahead log or a rollback journal beside it is read from a private
// copy of the file and its log, so that what the log holds is read too and the originals stay
// byte for byte as they were.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

#include "platform/foundation/Error.h"
#include "store/DbQuill.h"

namespace skylark {

class DbConnection;

class ForeignDb {
 public:
  // A file and its log larger than this together are not copied: the open fails instead.
  static constexpr qint64 kMaxCopyBytes = 256LL << 20;

  // Null with the reason for a path that is not an existing regular file, a file that is not a
  // database, or a copy that cannot be made.
  static std::unique_ptr<ForeignDb> open(const QString& path, Error* error);
  ~ForeignDb();

  // The rows of one statement; a statement that would write fails.
  DbRows select(const QString& sql, const QVariantList& arguments, Error* error);
  bool hasTable(const QString& name);
  // Whether the file was read from a private copy (it had a log beside it).
  bool readFromCopy() const { return copy_ != nullptr; }

 private:
  ForeignDb() = default;
  std::unique_ptr<QTemporaryDir> copy_;
  std::unique_ptr<DbConnection> connection_;
};

}  // namespace skylark
