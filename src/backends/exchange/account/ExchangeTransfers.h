// The Exchange ends of a transfer between accounts. The reader asks the server for the items'
// MimeContent, a few a request, and hands on their bytes as they are; the writer makes each
// message an item of the target folder from those bytes (CreateItem SaveOnly, filed as read
// received mail, as the IMAP writer stores it), and counts it stored only when the server names
// its item. A run that may follow a lost answer first looks in the target by Message-ID.
#pragma once

#include "ops/Transfers.h"

namespace skylark {

class ExchangeTransferReader final : public TransferReader {
 public:
  static constexpr int kSpan = 10;  // items a GetItem asks for
  Error Read(const std::shared_ptr<AccountModel>& source, const OpModelPtr& op, const QList<TransferItem>& items,
             const std::function<bool(TransferItem&&)>& take) override;
};

class ExchangeTransferWriter final : public TransferWriter {
 public:
  Error Write(const std::shared_ptr<AccountModel>& target, const OpModelPtr& op, const Next& next, const Stored& stored,
              bool lookFirst) override;
};

// The ends a transfer runner takes for Exchange accounts (null for every other kind).
TransferRunner::Ends exchangeTransferEnds();

}  // namespace skylark
