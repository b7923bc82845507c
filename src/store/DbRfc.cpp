// The table of the DbRfc file.
#include "store/DbRfc.h"

#include "store/DbConnection.h"
#include "store/StoreSchema.h"

namespace skylark {

void DbRfc::InitTables() {
  DbQuill::InitTables();
  if (!StoreSchema::CreateTable(*this, name(), StoreSchema::RfcColumns(), {}, false)) {
    noteSetupError(Error(kDbErrorDomain, 1, QStringLiteral("cannot create table %1").arg(name())));
  }
}

}  // namespace skylark
