// The SQLite file of the FTS4 full-text rows of one shard, created only when the table is missing.
// Its table is named after the file object's name ("Search").
#pragma once

#include "store/DbQuill.h"

namespace skylark {

class DbSearchNg : public DbQuill {
 protected:
  friend class DbQuill;
  DbSearchNg() = default;
  void InitTables() override;
};

}  // namespace skylark
