// The message list over the application controller, shown in the main window's middle pane: the
// list's controller with the pane's table as its port, and the rows' circumstances (the selected folder, the scope, the list's focus) read from the
// controller.
#pragma once

#include <memory>

namespace skylark {

class IconProxy;
class LogicCore;
class MessageListController;
class MessagesView;

// The list's controller is made by the composition root before any account starts (it is the
// accounts' list neighbour); the pane becomes its table here, once the window exists. Its rows
// draw the senders' pictures `pictures` prepares (none: the default picture for everyone).
void ShowMessageListInPane(const std::shared_ptr<MessageListController>& list, const std::shared_ptr<LogicCore>& logic,
                           MessagesView& pane, std::shared_ptr<IconProxy> pictures);

}  // namespace skylark
