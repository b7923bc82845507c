// The message list's drags and drops over the application controller: the raw messages from the
// message commands, imports through the folder's account, the folder refreshed afterwards and the
// import summary shown as an alert.
#pragma once

#include <memory>

namespace skylark {

class LogicCore;
class MessageListController;
class MessageListTransfer;

std::shared_ptr<MessageListTransfer> MakeLogicMessageTransfer(const std::shared_ptr<MessageListController>& list,
                                                              const std::shared_ptr<LogicCore>& logic);

}  // namespace skylark
