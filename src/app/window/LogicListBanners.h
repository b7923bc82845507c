// The banners under the message list over the application controller: the filter banner's
// switches and its clearing, the empty-trash banner's folder, messages, confirmation and command,
// and the keyboard menus' selection and accounts.
#pragma once

#include <memory>

namespace skylark {

class LogicCore;
class MessageListController;
class MessagesView;

void ConnectListBanners(MessagesView& pane, const std::shared_ptr<MessageListController>& list,
                        const std::shared_ptr<LogicCore>& logic);

}  // namespace skylark
