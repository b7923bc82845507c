// What the account's on-demand work shares: one connection of the account for the length of a
// call, and the bytes of a message an answer carried.
#pragma once

#include <QByteArray>
#include <QFile>

#include <memory>
#include <optional>

#include "accounts/CTCoreAccountBase.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "backends/exchange/ews/EwsContent.h"

namespace skylark {

struct ExchangeLink {
  std::shared_ptr<ews::CTCoreAccountExchange> connection;
  ews::EwsConnection* ews = nullptr;
  Error error;
  ExchangeLink(const std::shared_ptr<AccountModel>& account, const QString& name) {
    connection = std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(CTCoreAccountBase::AccountWithAccount(account, 0, 20, name));
    ews = connection ? connection->ews() : nullptr;
    if (!ews)
      error = connection && connection->lastError() ? connection->lastError()
                                                    : Error(kSkylarkErrorDomain, 1, QStringLiteral("No Exchange connection can be made"));
  }
  ~ExchangeLink() {
    if (connection) connection->disconnect();
  }
  ExchangeLink(const ExchangeLink&) = delete;
  ExchangeLink& operator=(const ExchangeLink&) = delete;
};

// The message's bytes as the item carries them: in memory, or its content file read back whole.
// None when it has neither, or the file cannot be read whole.
inline std::optional<QByteArray> mimeBytesOf(const EXItem& item) {
  if (item.mimeFile) {
    QFile file(item.mimeFile->path());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (bytes.size() != item.mimeFile->size()) return std::nullopt;
    return bytes;
  }
  if (item.mimeContent.isEmpty()) return std::nullopt;
  return item.mimeContent;
}

}  // namespace skylark
