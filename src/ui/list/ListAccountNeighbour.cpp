// The list's side of the accounts' neighbours.
#include "ui/list/ListAccountNeighbour.h"

#include "app/logic/LogicCore.h"

namespace skylark {

// Passes the accounts' layout changes on to the list and answers their questions about folder,
// selection and visible rows from the list or the logic core at the moment of the call, caching
// nothing.
void ListAccountNeighbour::AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) {
  list_->AddLayoutMessages(folder, records);
}

void ListAccountNeighbour::RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) {
  list_->RemoveLayoutMessages(folder, records);
}

FolderPtr ListAccountNeighbour::GetRealSelectedFolderForMessage(const LightModelPtr& record) {
  // The lock keeps the core alive for this call; once it is gone, the answer is a null folder.
  const auto logic = logic_.lock();
  return logic ? logic->GetRealSelectedFolderForMessage(record) : nullptr;
}

bool ListAccountNeighbour::listReady() const { return list_->isReady(); }

// No window is looked up: the answer is the reading pane's, whichever window is key.
QList<LightModelPtr> ListAccountNeighbour::keyWindowConversation() const { return readingPaneConversation(); }

QList<LightModelPtr> ListAccountNeighbour::selectedMessages() const { return list_->GetSelectedMessages(); }

QList<LightModelPtr> ListAccountNeighbour::readingPaneConversation() const {
  return list_->GetSelectedMessagesThreaded();
}

QList<LightModelPtr> ListAccountNeighbour::visibleRowMessages() const {
  QList<LightModelPtr> out;
  const auto [location, length] = list_->visibleRows();
  // Location 10 with length 3 reads rows 10, 11 and 12; rows without a message are skipped, so the
  // result can be shorter than the length.
  for (qint64 row = location; row < location + length; ++row)
    if (LightModelPtr m = list_->MessageForRow(row)) out.append(std::move(m));
  return out;
}

}  // namespace skylark
