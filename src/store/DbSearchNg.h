// The SQLite file of the FTS4 full-text rows of one shard, created only when the table is missing.
// Its table is named after the file object's name ("Search").
#pragma once

#include <atomic>

#include "store/DbQuill.h"

namespace skylark {

class DbSearchNg : public DbQuill {
 public:
  // Whether every row's docid is its message's row id (checked once, when the file is opened):
  // searches then answer by docid and read no content row.
  bool docidIsIdx() const { return docidIsIdx_.load(); }

 protected:
  friend class DbQuill;
  DbSearchNg() = default;
  void InitTables() override;

 private:
  std::atomic<bool> docidIsIdx_{false};
};

}  // namespace skylark
