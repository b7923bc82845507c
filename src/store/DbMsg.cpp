// The message shard's table, indexes and column upgrades.
#include "store/DbMsg.h"

#include "store/DbConnection.h"
#include "store/StoreSchema.h"

namespace skylark {

void DbMsg::InitTables() {
  DbQuill::InitTables();
  if (StoreSchema::InitMessageShard(*this) < 1) {
    noteSetupError(Error(kDbErrorDomain, 1, QStringLiteral("cannot create table %1").arg(name())));
  }
}

}  // namespace skylark
