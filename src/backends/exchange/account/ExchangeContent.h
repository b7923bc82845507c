// What an Exchange account gives of one stored message on demand, and what it stores of a message
// file: the raw source as the server keeps it, and a dropped file filed as received mail. Bytes end to end: the server's MimeContent is Base64 of the message's bytes, and
// nothing here decodes them to text or encodes text back. Each call takes a connection of the
// account for its length and blocks (never on the main thread).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

class ExchangeAccount;

class ExchangeContent {
 public:
  explicit ExchangeContent(std::weak_ptr<ExchangeAccount> account) : account_(std::move(account)) {}

  // The item id of a stored message: its uid in one folder that holds it, through the item index.
  // Empty for a message in no folder (nothing is then asked of the server).
  static QString itemIdOf(ExchangeAccount& account, LightModel& message);

  // The message's bytes as the server keeps them (GetItem of its MimeContent, Base64 decoded and
  // nothing else). None, with the reason, when the message is in no folder, the server has no
  // such item or the request failed.
  std::optional<QByteArray> rawSource(const LightModelPtr& message, Error* error);

  // A message file stored in the folder as received mail: CreateItem SaveOnly of the file's bytes
  // with the message flags of a received message (read, or unread as the file says), so no client
  // shows it as an unsent draft. The new item's id; none when the data is empty (no request is
  // made), the folder is not on the server yet, or the server named no item.
  std::optional<QString> importMessage(const QByteArray& data, const FolderPtr& folder, Error* error);
  // Whether a message file counts as read: a "Status:" or "X-Status:" header decides by its 'R',
  // an "X-Mozilla-Status:" by its read bit; a file that says nothing was seen by whoever saved it.
  static bool fileSaysRead(const QByteArray& data);

  // The message flags (PidTagMessageFlags) an imported message is made with.
  static constexpr qint64 kFlagRead = 0x1;

 private:
  std::weak_ptr<ExchangeAccount> account_;
};

}  // namespace skylark
