// The table of the DbRfc file.
#include "store/DbRfc.h"

#include "store/DbConnection.h"
#include "store/StoreSchema.h"

namespace skylark {

void DbRfc::InitTables() {
  DbQuill::InitTables();
  if (StoreSchema::InitRfcFile(*this) < 1) {
    noteSetupError(Error(kDbErrorDomain, 1, QStringLiteral("cannot create table %1").arg(name())));
  }
}

}  // namespace skylark
