// The records' and folders' neighbours (the selection, the registry, attachments, the list), the
// Addresses window and the accounts' detail settings.
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

namespace skylark {

class AddressStore;
class AppAddressBook;
class AppLogic;
class DetailSettings;
class LogicRecordServices;
class MessageListPart;

struct RecordParts {
  std::shared_ptr<LogicRecordServices> records;
  // The Addresses window's controller and window; New Message goes through the entry points.
  std::shared_ptr<AppAddressBook> addressBook;
  std::shared_ptr<DetailSettings> detailSettings;
};

RecordParts buildRecords(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<MessageListPart>& list,
                         const std::shared_ptr<AddressStore>& addresses,
                         // The senders' stored pictures, for the Addresses window's avatar column.
                         std::function<QImage(const QString& mail)> storedPicture);

}  // namespace skylark
