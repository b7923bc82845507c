// The reading pane: the conversation view's commands and its controller over the list, its pages
// of the root's web profile, with the outbox's quick replies, the address store's image
// permissions, the data detectors' pool and the plug-ins that render messages.
#pragma once

#include <memory>

namespace skylark {

class AddressStore;
class AppConversationActions;
class AppLogic;
class AppOutbox;
class LogicConversation;
class MailWebProfile;
class MessageListController;
class RenderPluginPort;

struct ConversationParts {
  std::shared_ptr<AppConversationActions> actions;
  std::shared_ptr<LogicConversation> conversation;
};

ConversationParts buildConversation(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<MessageListController>& list,
                                    const std::shared_ptr<AppOutbox>& outbox, const std::shared_ptr<AddressStore>& addresses,
                                    const std::shared_ptr<MailWebProfile>& web, std::shared_ptr<RenderPluginPort> renderPlugins = nullptr);

}  // namespace skylark
