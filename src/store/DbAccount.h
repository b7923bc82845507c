// The SQLite file of the stored account records, with the unique index on mail.
// Its table is named after the file object's name ("Accounts").
#pragma once

#include "store/DbQuill.h"

namespace skylark {

class DbAccount : public DbQuill {
 protected:
  friend class DbQuill;
  DbAccount() = default;
  void InitTables() override;
};

}  // namespace skylark
