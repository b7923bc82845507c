// A record store over a folder holding one property-list file per record, named by the record's
// pathx with the extension "plist"; files whose names begin with "." and other files are not records.
#pragma once

#include "core/SLOrmController.h"

namespace skylark {

class SLOrmControllerPlist : public SLOrmController {
 public:
  // Loaded from the folder at once (a missing folder holds nothing).
  explicit SLOrmControllerPlist(const QString& dir);

  const QString& dir() const { return dir_; }

  // Reads every record file, in name order, into memory without writing anything: files that
  // give no record are skipped and logged, and of two files with one key the first is kept.
  void loadFromDirectory();

 protected:
  bool backAdd(const std::shared_ptr<SLOrm>& record) override;
  bool backUpdate(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) override;
  bool backRemove(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) override;

 private:
  const QString dir_;
};

}  // namespace skylark
