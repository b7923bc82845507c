// The move of judged spam as an operation of the history (undoable, as a move the user made),
// so one Undo brings a message the filter took back to its folder.
#pragma once

#include <memory>

#include "accounts/SpamFiltering.h"

namespace skylark {

class Operations;

class HistorySpamMover final : public SpamMover {
 public:
  explicit HistorySpamMover(std::weak_ptr<Operations> history) : history_(std::move(history)) {}
  Error MoveMessages(const std::shared_ptr<AccountModel>& account, const QList<std::shared_ptr<LightModel>>& messages,
                     const std::shared_ptr<FolderModel>& folder) override;

 private:
  std::weak_ptr<Operations> history_;
};

}  // namespace skylark
