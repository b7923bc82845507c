// The message list over the application controller, shown in the main window's middle pane: the
// list's controller with the pane's table as its port, the main-thread clock of the interface,
// and the rows' circumstances (the selected folder, the scope, the list's focus) read from the
// controller.
#pragma once

#include <memory>

namespace skylark {

class LogicCore;
class MessageListController;
class MessagesView;

std::shared_ptr<MessageListController> InstallMessageListForLogic(const std::shared_ptr<LogicCore>& logic,
                                                                  MessagesView& pane);

}  // namespace skylark
