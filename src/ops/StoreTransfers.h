// The transfer ends of the accounts whose store is the only copy of their mail (POP and local):
// the bytes come from the store (a POP message's file, a local message's stored source) and go
// into it as new messages of the target folder.
#pragma once

#include <memory>

#include "ops/Transfers.h"

namespace skylark {

class Operations;

// Reads each message's raw bytes from its account's store. A message with none ends the read
// with its error: a move must not take away what it could not carry.
class StoreTransferReader final : public TransferReader {
 public:
  Error Read(const std::shared_ptr<AccountModel>& source, const OpModelPtr& op, const QList<TransferItem>& items,
             const std::function<bool(TransferItem&&)>& take) override;
};

// Stores raw messages into a folder of the target's store, a batch at a time. A message counts
// as stored only when the store listed its record as inserted (or as gaining the folder) and,
// on a POP account, its file reads back; anything less is an error, so the source stays.
class StoreTransferWriter final : public TransferWriter {
 public:
  explicit StoreTransferWriter(std::weak_ptr<Operations> history) : history_(std::move(history)) {}
  Error Write(const std::shared_ptr<AccountModel>& target, const OpModelPtr& op, const Next& next, const Stored& stored,
              bool lookFirst) override;
  // Messages stored per call of the store; small enough that a kill loses little work.
  static constexpr int kBatch = 50;

 private:
  std::weak_ptr<Operations> history_;
};

}  // namespace skylark
