// A record store in the user defaults: the entry named by the store key lists the record keys, and
// each record's typed dictionary is the entry "<store key>_<record key>".
#pragma once

#include "core/SLOrmController.h"
#include "platform/foundation/Error.h"

namespace skylark {

class UserDefaults;

class SLOrmControllerUserDefault : public SLOrmController {
 public:
  // Loaded at once; `defaults` must outlive the store.
  SLOrmControllerUserDefault(const QString& key, UserDefaults& defaults);

  const QString& keyx() const { return keyx_; }

  // Reads the records the key list names; keys without a readable entry are skipped.
  void loadFromDefault();
  // Writes the key list: the keys of every record in memory, sorted.
  Error updateKeys();

 protected:
  bool backAdd(const std::shared_ptr<SLOrm>& record) override;
  bool backUpdate(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) override;
  bool backRemove(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous) override;

 private:
  // Puts a record's entry back as it was before a failed change (best effort: the defaults
  // already refused one write).
  void restoreEntry(const std::shared_ptr<SLOrm>& record, const std::shared_ptr<SLOrm>& previous);
  // Writes the key list as it was before a failed change of `key` (memory is put back after this).
  void restoreKeys(const QString& key, bool wasPresent);
  Error writeKeys(QStringList keys);

  const QString keyx_;
  UserDefaults& defaults_;
};

}  // namespace skylark
