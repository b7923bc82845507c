// The full-text shard's FTS4 table, made only when the file has none (FTS4 has no IF NOT EXISTS).
#include "store/DbSearchNg.h"

#include "core/LogSink.h"
#include "store/DbConnection.h"
#include "store/StoreSchema.h"

namespace skylark {

void DbSearchNg::InitTables() {
  DbQuill::InitTables();
  const int version = StoreSchema::InitSearchShard(*this);
  docidIsIdx_.store(version >= StoreSchema::kSearchVersion);
  if (version < 1) noteSetupError(Error(kDbErrorDomain, 1, QStringLiteral("cannot create table %1").arg(name())));
}

}  // namespace skylark
