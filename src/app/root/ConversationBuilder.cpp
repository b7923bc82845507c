/*
 * Creates the command object first and passes that same shared object to the conversation
 * controller, so both members of the result act through one instance.
 */
#include "app/root/ConversationBuilder.h"

#include "app/window/AppConversationActions.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/outbox/AppOutbox.h"
#include "app/window/LogicConversation.h"
#include "contacts/store/AddressStore.h"
#include "platform/web/TextDetector.h"
#include "ui/list/MessageListController.h"

namespace skylark {

ConversationParts buildConversation(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<MessageListController>& list,
                                    const std::shared_ptr<AppOutbox>& outbox, const std::shared_ptr<AddressStore>& addresses,
                                    const std::shared_ptr<MailWebProfile>& web, std::shared_ptr<RenderPluginPort> renderPlugins) {
  ConversationParts parts;
  parts.actions = std::make_shared<AppConversationActions>(logic);
  // `addresses` may be null, and the controller then gets null image permissions; `outbox` is
  // dereferenced unconditionally, so the caller must pass a real one. `renderPlugins` is moved
  // from here and must not be read afterwards.
  parts.conversation = std::make_shared<LogicConversation>(logic, list, web, parts.actions, outbox->makeQuickReplySending(),
                                                           addresses ? addresses->imagePermissions() : nullptr,
                                                           TextDetector::makePool(), std::move(renderPlugins));
  return parts;
}

}  // namespace skylark
