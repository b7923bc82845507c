// The SQLite file of the plain and HTML bodies of one shard.
// Its table is named after the file object's name ("Body").
#pragma once

#include "store/DbQuill.h"

namespace skylark {

class DbBody : public DbQuill {
 protected:
  friend class DbQuill;
  DbBody() = default;
  void InitTables() override;
};

}  // namespace skylark
