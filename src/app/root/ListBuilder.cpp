/*
 * Builds the message list over the controller, wraps it as the neighbour, and hands the focus a
 * callback that yields the selected messages. The list comes first because the neighbour is made
 * over it. The callback asks the controller for its list at each call and passes the selection
 * through ThreadCheck with the caller's threaded flag.
 */
#include "app/root/ListBuilder.h"

#include "app/window/AppFocusProvider.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/outbox/AppOutbox.h"
#include "app/window/ListAccountNeighbour.h"
#include "app/window/LogicListEnvironment.h"
#include "app/window/LogicMessageList.h"
#include "platform/ui/KScheduler.h"
#include "ui/list/MessageListController.h"

namespace skylark {

ListParts buildList(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<AppOutbox>& outbox,
                    const std::shared_ptr<AppFocusProvider>& focus) {
  ListParts parts;
  ListNeighbours listParts;
  listParts.localCopies = outbox->localCopies();
  parts.list = MakeMessageListForLogic(logic, std::make_shared<SchedulerListClock>([](auto delay, Block block) {
    KScheduler::shared().after(delay, KScheduler::mainQueue(), std::move(block));
  }), std::move(listParts));
  parts.neighbour = std::make_shared<ListAccountNeighbour>(parts.list, logic);
  // Held weakly, so the focus does not keep the controller alive; with the controller gone, or
  // without a list, the selection is empty.
  std::weak_ptr<AppLogic> weak = logic;
  focus->setListSelection([weak](bool threaded) {
    const auto self = weak.lock();
    const auto list = self ? self->messageList() : nullptr;
    if (!list) return QList<LightModelPtr>{};
    return self->ThreadCheck(list->GetSelectedMessages(), threaded);
  });
  return parts;
}

}  // namespace skylark
