// The message list, on the interface's clock: the controller's list and the accounts' neighbour
// over it; the focus reads its selection.
#pragma once

#include <memory>

namespace skylark {

class AppFocusProvider;
class AppLogic;
class AppOutbox;
class MessageListController;
class MessageListPart;

struct ListParts {
  std::shared_ptr<MessageListController> list;
  // The list as the accounts' back ends and the operation history reach it.
  std::shared_ptr<MessageListPart> neighbour;
};

ListParts buildList(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<AppOutbox>& outbox,
                    const std::shared_ptr<AppFocusProvider>& focus);

}  // namespace skylark
