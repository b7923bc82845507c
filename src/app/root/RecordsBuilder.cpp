/*
 * Builds the record services, the address book and the accounts' detail settings, joined to the
 * controller through hooks. The hooks reach the controller weakly and look up its entry points or
 * selected folder when they run, so they follow its present state and do nothing once it is gone.
 * Both ways of starting a new message to an address end in the same entry point.
 */
#include "app/root/RecordsBuilder.h"

#include "app/services/AppAddressBook.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/logic/AccountDetailSettings.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/RecordServices.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "ui/appearance/Colors.h"

namespace skylark {

RecordParts buildRecords(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<MessageListPart>& list,
                         const std::shared_ptr<AddressStore>& addresses,
                         std::function<QImage(const QString& mail)> storedPicture) {
  RecordParts parts;
  std::weak_ptr<AppLogic> weak = logic;
  LogicRecordServices::Hooks recordHooks;
  recordHooks.color = [](RecordColor which) {
    // The shared colour table is read at each request, so no colour is copied at build time.
    const Colors& table = Colors::sharedColors();
    switch (which) {
      case RecordColor::PostHigh: return table.postHigh();
      case RecordColor::PostMedium: return table.postMedium();
      case RecordColor::PostLow: return table.postLow();
      case RecordColor::Icon: return table.iconColor();
      case RecordColor::White: return table.whiteColor();
    }
    // Reached only by a value outside the cases above; the result is then an invalid QColor.
    return QColor();
  };
  recordHooks.newMessageTo = [weak](const AddressPtr& address) {
    const auto self = weak.lock();
    if (const auto entry = self ? self->entryPoints() : nullptr) entry->newMessageTo(address);
  };
  // The rows are removed from the folder selected at the time of the call. Unlike the controller,
  // the list is captured strongly, so this hook keeps it alive.
  recordHooks.removeRows = [weak, list](const QList<LightModelPtr>& records) {
    const auto self = weak.lock();
    if (self && list) list->RemoveLayoutMessages(self->selectedFolderx(), records);
  };
  parts.records = std::make_shared<LogicRecordServices>(logic, std::move(recordHooks));
  // The picture source is moved into the ports here, so storedPicture must not be used after this
  // line.
  parts.addressBook = std::make_shared<AppAddressBook>(AppAddressBook::Ports{addresses, [weak](const AddressPtr& address) {
                                                    const auto self = weak.lock();
                                                    if (const auto entry = self ? self->entryPoints() : nullptr) entry->newMessageTo(address);
                                                  }, std::move(storedPicture)});
  parts.detailSettings = std::make_shared<AccountDetailSettings>(logic);
  return parts;
}

}  // namespace skylark
