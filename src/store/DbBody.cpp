// The table of the DbBody file.
#include "store/DbBody.h"

#include "store/DbConnection.h"
#include "store/StoreSchema.h"

namespace skylark {

void DbBody::InitTables() {
  DbQuill::InitTables();
  if (StoreSchema::InitBodyShard(*this) < 1) {
    noteSetupError(Error(kDbErrorDomain, 1, QStringLiteral("cannot create table %1").arg(name())));
  }
}

}  // namespace skylark
