// The message shard's table, indexes and column upgrades.
#include "store/DbMsg.h"

#include "store/DbConnection.h"
#include "store/StoreSchema.h"

namespace skylark {

void DbMsg::InitTables() {
  DbQuill::InitTables();
  if (!StoreSchema::CreateTable(*this, name(), StoreSchema::MessageColumns(), StoreSchema::MessageIndexes(), false)) {
    noteSetupError(Error(kDbErrorDomain, 1, QStringLiteral("cannot create table %1").arg(name())));
    return;
  }
  StoreSchema::UpgradeMessageTable(*this, name());
}

}  // namespace skylark
