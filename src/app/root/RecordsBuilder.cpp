#include "app/root/RecordsBuilder.h"

#include "app/services/AppAddressBook.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/logic/AccountDetailSettings.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/RecordServices.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "app/outbox/AppOutbox.h"
#include "model/LightModelExtension.h"
#include "send/LocalController.h"
#include "ui/appearance/Colors.h"

namespace skylark {

RecordParts buildRecords(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<MessageListPart>& list,
                         const std::shared_ptr<AddressStore>& addresses,
                         std::function<QImage(const QString& mail)> storedPicture, const std::shared_ptr<AppOutbox>& outbox) {
  RecordParts parts;
  std::weak_ptr<AppLogic> weak = logic;
  LogicRecordServices::Hooks recordHooks;
  recordHooks.color = [](RecordColor which) {
    const Colors& table = Colors::sharedColors();
    switch (which) {
      case RecordColor::PostHigh: return table.postHigh();
      case RecordColor::PostMedium: return table.postMedium();
      case RecordColor::PostLow: return table.postLow();
      case RecordColor::Icon: return table.iconColor();
      case RecordColor::White: return table.whiteColor();
    }
    return QColor();
  };
  recordHooks.newMessageTo = [weak](const AddressPtr& address) {
    const auto self = weak.lock();
    if (const auto entry = self ? self->entryPoints() : nullptr) entry->newMessageTo(address);
  };
  recordHooks.removeRows = [weak, list](const QList<LightModelPtr>& records) {
    const auto self = weak.lock();
    if (self && list) list->RemoveLayoutMessages(self->selectedFolderx(), records);
  };
  // Drafts lists the outbox's drafts in place of their server copies; its count follows the rows.
  // Read from the outbox's rows in memory: counts are taken on any thread and wait on nothing.
  recordHooks.localDrafts = [weakOutbox = std::weak_ptr<AppOutbox>(outbox)](const ModelAccount& account) {
    FolderServices::LocalDrafts out;
    const auto box = weakOutbox.lock();
    const auto store = box ? box->store() : nullptr;
    if (!store) return out;
    const QList<LightModelPtr> drafts = store->LocalDraftForAccount(account);
    out.count = drafts.size();
    for (const LightModelPtr& draft : drafts)
      if (const DetailPtr d = draft ? draft->_realExt() : nullptr; d && d->uidDraft.load() > 0) out.uidsInDrafts.insert(qint64(d->uidDraft.load()));
    return out;
  };
  parts.records = std::make_shared<LogicRecordServices>(logic, std::move(recordHooks));
  parts.addressBook = std::make_shared<AppAddressBook>(AppAddressBook::Ports{addresses, [weak](const AddressPtr& address) {
                                                    const auto self = weak.lock();
                                                    if (const auto entry = self ? self->entryPoints() : nullptr) entry->newMessageTo(address);
                                                  }, std::move(storedPicture)});
  parts.detailSettings = std::make_shared<AccountDetailSettings>(logic);
  return parts;
}

}  // namespace skylark
