// The account database's table and its unique index on mail.
#include "store/DbAccount.h"

#include "store/StoreSchema.h"

namespace skylark {

void DbAccount::InitTables() {
  DbQuill::InitTables();
  StoreSchema::CreateTable(*this, name(), StoreSchema::AccountsColumns(), {{QStringLiteral("_mail"), QStringLiteral("mail"), true}},
                           false);
}

}  // namespace skylark
