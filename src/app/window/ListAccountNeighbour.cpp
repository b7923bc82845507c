// The list's side of the accounts' neighbours.
#include "app/window/ListAccountNeighbour.h"

#include "app/logic/LogicCore.h"
#include "core/QuillDispatch.h"

namespace skylark {

void ListAccountNeighbour::AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) {
  list_->AddLayoutMessages(folder, records);
}

void ListAccountNeighbour::RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) {
  list_->RemoveLayoutMessages(folder, records);
}

FolderPtr ListAccountNeighbour::GetRealSelectedFolderForMessage(const LightModelPtr& record) {
  const auto logic = logic_.lock();
  return logic ? logic->GetRealSelectedFolderForMessage(record) : nullptr;
}

bool ListAccountNeighbour::listReady() const { return list_->isReady(); }

QList<LightModelPtr> ListAccountNeighbour::keyWindowConversation() const { return readingPaneConversation(); }

QList<LightModelPtr> ListAccountNeighbour::selectedMessages() const { return list_->GetSelectedMessages(); }

QList<LightModelPtr> ListAccountNeighbour::readingPaneConversation() const {
  return list_->GetSelectedMessagesThreaded();
}

QList<LightModelPtr> ListAccountNeighbour::visibleRowMessages() const {
  QList<LightModelPtr> out;
  // The rows on screen are the table's, which lives on the main thread; the prefetch asks from
  // its own, and waits there (bounded) for the answer.
  std::pair<qint64, qint64> rows{0, 0};
  if (!QuillDispatch::DispatchOnMainThreadWait([&] { rows = list_->visibleRows(); })) return out;
  const auto [location, length] = rows;
  for (qint64 row = location; row < location + length; ++row)
    if (LightModelPtr m = list_->MessageForRow(row)) out.append(std::move(m));
  return out;
}

}  // namespace skylark
