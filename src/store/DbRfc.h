// The SQLite file of the raw RFC 822 sources of an account.
// Its table is named after the file object's name ("Rfc").
#pragma once

#include "store/DbQuill.h"

namespace skylark {

class DbRfc : public DbQuill {
 protected:
  friend class DbQuill;
  DbRfc() = default;
  void InitTables() override;
};

}  // namespace skylark
