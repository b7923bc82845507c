// The operation history as the program connects it: the list and counts it changes through the
// controller, the history as the back ends' neighbour (status, progress, revert, marks made by a
// sync), and the accounts' redo timer reaching it.
#pragma once

#include <memory>

#include "accounts/AccountServices.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "ops/Operations.h"

namespace skylark {

class LogicCore;

// The operations' view of the controller and the message list.
class LogicOpsList final : public OpsListPort {
 public:
  LogicOpsList(std::weak_ptr<LogicCore> logic, std::shared_ptr<MessageListPart> list) : logic_(std::move(logic)), list_(std::move(list)) {}
  FolderPtr GetRealSelectedFolderForAccount(const std::shared_ptr<AccountModel>& account) override;
  FolderPtr selectedFolderx() override;
  void RemoveLayoutMessagesFuzzy(const QList<LightModelPtr>& records) override;
  void RemoveLayoutMessages(const QList<LightModelPtr>& records) override;
  void ReloadMessages(const QList<LightModelPtr>& records) override;
  void FolderCountChanged() override;
  void ChangedMessageTableLayout() override;
  void RefreshMessageTableForSelectedFolder() override;

 private:
  std::weak_ptr<LogicCore> logic_;
  std::shared_ptr<MessageListPart> list_;
};

// The history where the back ends and the sync see "the operation history".
class HistoryPart final : public OperationHistoryPart {
 public:
  explicit HistoryPart(std::shared_ptr<Operations> history) : history_(std::move(history)) {}
  void UpdateOpStatus(const OpModelPtr& op, qint64 status) override { history_->UpdateOpStatus(op, status); }
  void UpdatePartiaCount(const OpModelPtr& op, qint64 count) override { history_->UpdatePartiaCount(op, count); }
  void SaveProgressNow(const OpModelPtr& op) override { history_->SaveProgressNow(op); }
  void Revert(const OpModelPtr& op) override;
  void UidValidityChanged(const FolderPtr& folder) override { history_->UidValidityChanged(folder); }
  void MarkMessages(const QList<LightModelPtr>& records, qint64 markCode, const FolderPtr& folder) override;
  void SpecialMarkMessages(const QList<LightModelPtr>& records, qint64 mark, bool thread) override;
  void MessagesRemovedElsewhere(const QList<LightModelPtr>& records) override { history_->MessagesRemovedElsewhere(records); }
  const std::shared_ptr<Operations>& history() const { return history_; }

 private:
  std::shared_ptr<Operations> history_;
};

// The accounts' redo: drafts and unsent mail as before, and the history's waiting operations.
class HistoryRedoSink final : public RedoSink {
 public:
  HistoryRedoSink(std::shared_ptr<RedoSink> before, std::weak_ptr<Operations> history)
      : before_(std::move(before)), history_(std::move(history)) {}
  void RedoDraft(const std::shared_ptr<AccountModel>& account) override { if (before_) before_->RedoDraft(account); }
  void RedoSend(const std::shared_ptr<AccountModel>& account) override { if (before_) before_->RedoSend(account); }
  void RedoOperations(const std::shared_ptr<AccountModel>& account) override;
  void NetworkReturned(const std::shared_ptr<AccountModel>& account) override { if (before_) before_->NetworkReturned(account); }

 private:
  std::shared_ptr<RedoSink> before_;
  std::weak_ptr<Operations> history_;
};

}  // namespace skylark
