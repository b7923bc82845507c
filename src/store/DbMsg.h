// The SQLite file of the message rows of one shard: its three indexes, then the missing columns added in order.
// Its table is named after the file object's name ("Message").
#pragma once

#include "store/DbQuill.h"

namespace skylark {

class DbMsg : public DbQuill {
 protected:
  friend class DbQuill;
  DbMsg() = default;
  void InitTables() override;
};

}  // namespace skylark
