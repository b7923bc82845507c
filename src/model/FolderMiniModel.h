// A compact, archivable reference to a folder: its row id, its account's row id and the
// account-row flag; resolved back to the live folder through the application controller.
#pragma once

#include <QString>

#include <atomic>
#include <memory>

#include "model/ModelServices.h"
#include "platform/foundation/ArchiveValue.h"

namespace skylark {

class ArchiveReader;
class ArchiveWriter;

class FolderMiniModel final : public Archivable {
 public:
  FolderMiniModel() = default;
  FolderMiniModel(qint64 rowid, qint64 accId) : rowid_(rowid), accId_(accId) {}
  // The folder's row id and its account's; group stays false (the caller sets it).
  static std::shared_ptr<FolderMiniModel> initWithFolderModel(const skylark::FolderModel& folder);
  static std::shared_ptr<FolderMiniModel> initWithRowid(qint64 rowid, qint64 accid) {
    return std::make_shared<FolderMiniModel>(rowid, accid);
  }
  std::shared_ptr<FolderMiniModel> copy() const;

  qint64 rowid() const { return rowid_; }
  void setRowid(qint64 v) { rowid_ = v; }
  qint64 accId() const { return accId_; }
  void setAccId(qint64 v) { accId_ = v; }
  bool group() const { return group_; }
  void setGroup(bool v) { group_ = v; }

  // The live folder, or nothing when the account or folder is gone or the folder is disabled.
  FolderPtr FolderModel() const;
  QString description() const;  // "Fmm %ld %ld - %d %@"
  bool isEqualToFolderMiniModel(const FolderMiniModel& other) const {
    return this == &other || (rowid() == other.rowid() && accId() == other.accId());
  }

  // Archived under "rowid", "accid" and "group".
  static std::shared_ptr<FolderMiniModel> initWithCoder(ArchiveReader& coder);
  void encodeWithCoder(ArchiveWriter& coder) const override;
  QString archiveClassName() const override { return QStringLiteral("FolderMiniModel"); }
  static void registerArchiving();

 private:
  std::atomic<qint64> rowid_{0}, accId_{0};
  std::atomic<bool> group_{false};
};

}  // namespace skylark
