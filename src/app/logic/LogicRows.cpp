// Next and previous row of the message list and of a conversation (the reading pane's or the key
// reader window's).
#include "app/logic/LogicCore.h"

#include <algorithm>

namespace skylark {

std::optional<qint64> LogicCore::RowTarget(const QList<qint64>& selected, qint64 count, bool next) {
  return stepRowTarget(selected, count, next);
}

void LogicCore::SelectNextRowMessageTable() {
  if (const auto list = messageLayoutControllerx()) list->SelectNext();
}

void LogicCore::SelectPrevRowMessageTable() {
  if (const auto list = messageLayoutControllerx()) list->SelectPrev();
}

namespace {

// One step in a conversation table: the target row is shown in full, then selected alone.
void stepRows(const std::shared_ptr<ConversationRows>& rows, bool next) {
  if (!rows) return;
  const std::optional<qint64> target = LogicCore::RowTarget(rows->selectedRows(), rows->rowCount(), next);
  if (!target) return;
  if (!rows->isShowingFull(*target)) rows->ShowFullMessage(*target);
  rows->SelectRow(*target);
}

}  // namespace

// With a reader window key, both directions step through its conversation (not one direction by
// the key document and the other by the focused table, which could move two different tables).
void LogicCore::SelectNextRowBodyTable() {
  const auto reader = ports_.focus ? ports_.focus->keyReaderRows() : nullptr;
  stepRows(reader ? reader : bodyLayoutControllerx(), true);
}

void LogicCore::SelectPrevRowBodyTable() {
  const auto reader = ports_.focus ? ports_.focus->keyReaderRows() : nullptr;
  stepRows(reader ? reader : bodyLayoutControllerx(), false);
}

}  // namespace skylark
