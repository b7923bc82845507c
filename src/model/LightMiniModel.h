// A compact, archivable reference to a message: its row id and its account's row id, resolved
// back to the live record through the application controller on every call.
#pragma once

#include <QString>

#include <atomic>
#include <memory>

#include "model/ModelServices.h"
#include "platform/foundation/ArchiveValue.h"

namespace skylark {

class ArchiveReader;
class ArchiveWriter;

class LightMiniModel final : public Archivable {
 public:
  LightMiniModel() = default;
  LightMiniModel(qint64 rowid, qint64 accId) : rowid_(rowid), accId_(accId) {}
  static std::shared_ptr<LightMiniModel> initWithLightModel(const skylark::LightModel& lm);
  static std::shared_ptr<LightMiniModel> initWithRowid(qint64 rowid, qint64 accid) {
    return std::make_shared<LightMiniModel>(rowid, accid);
  }

  qint64 rowid() const { return rowid_; }
  void setRowid(qint64 v) { rowid_ = v; }
  qint64 accId() const { return accId_; }
  void setAccId(qint64 v) { accId_ = v; }

  // The live record, or nothing when its account or the record is gone.
  LightModelPtr LightModel() const;
  QString description() const;  // "Lmm %ld %ld"

  // Archived under "rowid" and "accid".
  static std::shared_ptr<LightMiniModel> initWithCoder(ArchiveReader& coder);
  void encodeWithCoder(ArchiveWriter& coder) const override;
  QString archiveClassName() const override { return QStringLiteral("LightMiniModel"); }
  static void registerArchiving();

 private:
  std::atomic<qint64> rowid_{0}, accId_{0};
};

}  // namespace skylark
