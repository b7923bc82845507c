// Message and folder references: making, resolving, describing and archiving them.
#include <mutex>

#include "model/FolderMiniModel.h"
#include "model/FolderModel.h"
#include "model/LightMiniModel.h"
#include "model/LightModel.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveRegistry.h"
#include "platform/foundation/ArchiveWriter.h"

namespace skylark {

// Makes light references to messages and folders from a row id and an account id, with account id
// 0 when the record has no account. A reference holds no record: each resolve looks it up again
// through the application or the folder services. Archiving writes the same ids under fixed keys.
// The parameter types are written with skylark:: because a method of the same name hides the
// record's class here.
std::shared_ptr<LightMiniModel> LightMiniModel::initWithLightModel(const skylark::LightModel& lm) {
  const auto account = lm.acc();
  return std::make_shared<LightMiniModel>(lm.rowid(), account ? account->rowid() : 0);
}

// Gives null while no application is installed, so callers must check the result.
LightModelPtr LightMiniModel::LightModel() const {
  auto app = ModelServices::get().application;
  return app ? app->MessageForRowIdAccId(rowid(), accId()) : nullptr;
}

QString LightMiniModel::description() const { return QStringLiteral("Lmm %1 %2").arg(rowid()).arg(accId()); }

std::shared_ptr<LightMiniModel> LightMiniModel::initWithCoder(ArchiveReader& coder) {
  // These keys must match the ones encodeWithCoder writes.
  return std::make_shared<LightMiniModel>(coder.decodeInt64("rowid"), coder.decodeInt64("accid"));
}

void LightMiniModel::encodeWithCoder(ArchiveWriter& coder) const {
  coder.encodeInt64("rowid", rowid());
  coder.encodeInt64("accid", accId());
}

void LightMiniModel::registerArchiving() {
  static std::once_flag once;
  // Repeated calls, also from several threads, register the class once.
  std::call_once(once,
                 [] { ArchiveRegistry::shared().registerClass<LightMiniModel>(QStringLiteral("LightMiniModel")); });
}

std::shared_ptr<FolderMiniModel> FolderMiniModel::initWithFolderModel(const skylark::FolderModel& folder) {
  const auto account = folder.acc();
  return std::make_shared<FolderMiniModel>(folder.rowid(), account ? account->rowid() : 0);
}

std::shared_ptr<FolderMiniModel> FolderMiniModel::copy() const {
  auto c = std::make_shared<FolderMiniModel>(rowid(), accId());
  // The constructor takes only the two ids, so the group mark has to be carried over separately.
  c->setGroup(group());
  return c;
}

FolderPtr FolderMiniModel::FolderModel() const {
  auto services = FolderServices::shared();
  return services ? services->FolderForRowIdAccId(rowid(), accId()) : nullptr;
}

QString FolderMiniModel::description() const {
  const auto folder = FolderModel();
  // The folder's text goes in last, so a "%" marker inside it is not filled by a later arg. Row 12
  // of account 3, marked as group and not found, reads "Fmm 12 3 - 1 (null)".
  return QStringLiteral("Fmm %1 %2 - %3 %4")
      .arg(rowid())
      .arg(accId())
      .arg(group() ? 1 : 0)
      .arg(folder ? folder->description() : QStringLiteral("(null)"));
}

std::shared_ptr<FolderMiniModel> FolderMiniModel::initWithCoder(ArchiveReader& coder) {
  auto f = std::make_shared<FolderMiniModel>(coder.decodeInt64("rowid"), coder.decodeInt64("accid"));
  // Written as 1 or 0, but any nonzero number reads back as true.
  f->setGroup(coder.decodeInt64("group") != 0);
  return f;
}

void FolderMiniModel::encodeWithCoder(ArchiveWriter& coder) const {
  coder.encodeInt64("rowid", rowid());
  coder.encodeInt64("accid", accId());
  coder.encodeInt64("group", group() ? 1 : 0);
}

void FolderMiniModel::registerArchiving() {
  static std::once_flag once;
  std::call_once(once,
                 [] { ArchiveRegistry::shared().registerClass<FolderMiniModel>(QStringLiteral("FolderMiniModel")); });
}

}  // namespace skylark
