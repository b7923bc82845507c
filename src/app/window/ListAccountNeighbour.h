// The message list as the accounts' back ends and the body prefetch see it: what a sync stores or
// removes goes through the list's one merge path, and the prefetch reads the list's published
// selection and rows. The composition root hands it to the account wiring in place of the
// stand-in it had before the list existed.
#pragma once

#include <memory>

#include "app/logic/UnbuiltNeighbours.h"
#include "ui/list/MessageListController.h"

namespace skylark {

class LogicCore;

class ListAccountNeighbour final : public MessageListPart {
 public:
  ListAccountNeighbour(std::shared_ptr<MessageListController> list, std::weak_ptr<LogicCore> logic)
      : list_(std::move(list)), logic_(std::move(logic)) {}

  void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override;
  void RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override;
  FolderPtr GetRealSelectedFolderForMessage(const LightModelPtr& record) override;
  bool listReady() const override;
  // With no reader windows yet, the front window's conversation is the reading pane's: the
  // selected rows with their conversations.
  QList<LightModelPtr> keyWindowConversation() const override;
  QList<LightModelPtr> selectedMessages() const override;
  QList<LightModelPtr> readingPaneConversation() const override;
  QList<LightModelPtr> visibleRowMessages() const override;

 private:
  const std::shared_ptr<MessageListController> list_;
  const std::weak_ptr<LogicCore> logic_;
};

}  // namespace skylark
