// Installing the message list over the application controller.
#include "ui/list/view/LogicMessageList.h"

#include "app/logic/LogicCore.h"
#include "core/LogController.h"
#include "platform/ui/KScheduler.h"
#include "ui/list/LogicListEnvironment.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessagesView.h"

namespace skylark {

// Joins the application controller to the list pane: it builds the list's controller with a
// main-queue clock and the pane's data source as its table, then assigns it to the pane and
// returns it. The same data source gets callbacks that read the selected folder and the row
// context afresh at each call, so no selection is stored here.
std::shared_ptr<MessageListController> InstallMessageListForLogic(const std::shared_ptr<LogicCore>& logic,
                                                                  MessagesView& pane) {
  auto clock = std::make_shared<SchedulerListClock>([](std::chrono::milliseconds delay, Block block) {
    KScheduler::shared().after(delay, KScheduler::mainQueue(), std::move(block));
  });
  ListNeighbours more;
  more.table = pane.dataSource();
  auto list = MakeMessageListForLogic(logic, std::move(clock), std::move(more));
  // The callbacks stay in the data source, so they hold the controller weakly and don't keep it
  // alive. Once it is gone the folder code reads 0 and the context keeps its defaults.
  std::weak_ptr<LogicCore> weak = logic;
  const auto& source = pane.dataSource();
  source->setFolderProvider([weak]() -> qint64 {
    const auto core = weak.lock();
    const auto folder = core ? core->selectedFolderx() : nullptr;
    return folder ? folder->standardFolderid() : 0;
  });
  source->setContextProvider([weak] {
    RowContext context;
    const auto core = weak.lock();
    if (!core) return context;
    context.osVersion = core->OSXVERSION();
    context.focused = core->GetPanelResponder() == 1;
    const auto folder = core->selectedFolderx();
    const auto account = folder ? folder->acc() : nullptr;
    context.allInbox = account && account->isAll();
    return context;
  });
  // The marks reach the message commands once the list's commands are connected.
  source->setMarkHandler([](const LightModelPtr&, int code) {
    LogController::sharedcontroller().LogInfo(QStringLiteral("message list: mark %1 has no command yet").arg(code),
                                              nullptr);
  });
  pane.AssignController(list, logic->prefs());
  return list;
}

}  // namespace skylark
