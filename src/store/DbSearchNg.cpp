// The full-text shard's FTS4 table, made only when the file has none (FTS4 has no IF NOT EXISTS).
#include "store/DbSearchNg.h"

#include "core/LogSink.h"
#include "store/DbConnection.h"
#include "store/StoreSchema.h"

namespace skylark {

void DbSearchNg::InitTables() {
  DbQuill::InitTables();
  if (ExistTable(name())) return;
  if (!Generic(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts4 (%2)").arg(name(), StoreSchema::SearchColumns()))) {
    SystemLog(kLogWordDebug, QStringLiteral("Cannot Create Table %1").arg(name()));
    noteSetupError(Error(kDbErrorDomain, 1, QStringLiteral("cannot create table %1").arg(name())));
  }
}

}  // namespace skylark
