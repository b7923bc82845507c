// The operation history's connections to the controller, the list and the accounts.
#include "app/logic/OperationsWiring.h"

#include "accounts/AccountModel.h"
#include "app/logic/LogicCore.h"
#include "ops/AccountOperations.h"

namespace skylark {

namespace {
AccountModelPtr accountOf(const LightModelPtr& record) {
  return record ? std::dynamic_pointer_cast<AccountModel>(record->acc()) : nullptr;
}
}  // namespace

FolderPtr LogicOpsList::GetRealSelectedFolderForAccount(const AccountModelPtr& account) {
  const auto logic = logic_.lock();
  return logic ? logic->GetRealSelectedFolderForAccount(account) : nullptr;
}

FolderPtr LogicOpsList::selectedFolderx() {
  const auto logic = logic_.lock();
  return logic ? logic->selectedFolderx() : nullptr;
}

void LogicOpsList::RemoveLayoutMessagesFuzzy(const QList<LightModelPtr>& records) {
  // The message list is the one list with rows to take out; the conversation view follows it.
  RemoveLayoutMessages(records);
}

void LogicOpsList::RemoveLayoutMessages(const QList<LightModelPtr>& records) {
  if (records.isEmpty()) return;
  list_->RemoveLayoutMessages(selectedFolderx(), records);
}

void LogicOpsList::ReloadMessages(const QList<LightModelPtr>& records) {
  if (const auto logic = logic_.lock()) logic->ReloadMessages(records);
}

void LogicOpsList::FolderCountChanged() {
  const auto logic = logic_.lock();
  if (!logic) return;
  logic->PostNotification(QStringLiteral("folderCountChanged"));
  logic->Dock();
}

void LogicOpsList::ChangedMessageTableLayout() {
  if (const auto logic = logic_.lock()) logic->ChangedMessageTableLayout();
}

void LogicOpsList::RefreshMessageTableForSelectedFolder() {
  const auto logic = logic_.lock();
  if (const auto list = logic ? logic->messageLayoutControllerx() : nullptr) list->RefreshMessageTableForSelectedFolder();
}

void HistoryPart::Revert(const OpModelPtr& op) {
  if (op) op->Revert();
}

void HistoryPart::MarkMessages(const QList<LightModelPtr>& records, qint64 markCode, const FolderPtr& folder) {
  if (records.isEmpty()) return;
  if (const auto engine = history_->accountOperations(accountOf(records.first()))) engine->MarkMessages(records, markCode, folder);
}

void HistoryPart::SpecialMarkMessages(const QList<LightModelPtr>& records, qint64 mark, bool thread) {
  if (records.isEmpty()) return;
  if (const auto engine = history_->accountOperations(accountOf(records.first())))
    engine->SpecialMarkMessages(records, mark, thread);
}

void HistoryRedoSink::RedoOperations(const std::shared_ptr<AccountModel>& account) {
  if (before_) before_->RedoOperations(account);
  if (const auto history = history_.lock()) history->RedoOperations(account);
}

}  // namespace skylark
