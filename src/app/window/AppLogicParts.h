// What the composition root builds over the controller and hands it once, as one value: the
// accounts' wiring, the list, the reading pane, the outbox, the rules, the preferences window and
// the commands that need windows. The controller only reads them afterwards.
#pragma once

#include <memory>

#include "rules/model/CustomSoundModel.h"

namespace skylark {

class AccountWiring;
class AddressIndexKeeper;
class AppConversationActions;
class AppOutbox;
class AppPreferences;
class BounceCommand;
class LogicConversation;
class MessageListController;
class Eventx;
class IconProxy;
class PluginMenuHost;
class RuleStorage;
class RulesEngine;

struct AppLogicParts {
  // Let go in the reverse of this order: the wiring outlives the list it routes to, the list the
  // reading pane over it.
  std::shared_ptr<AccountWiring> wiring;
  std::shared_ptr<MessageListController> list;
  std::shared_ptr<AppConversationActions> conversationActions;
  std::shared_ptr<LogicConversation> conversation;
  std::shared_ptr<AppOutbox> outbox;
  std::shared_ptr<RuleStorage> rules;
  std::shared_ptr<AppPreferences> preferences;
  std::shared_ptr<BounceCommand> bounce;
  std::shared_ptr<RulesEngine> rulesEngine;
  RuleSoundPorts ruleSounds;
  // The address completion the search field's people come from; the root owns it (it holds the
  // address store, which closes before the controller goes).
  std::weak_ptr<AddressIndexKeeper> addressIndex;
  // The plug-ins' items of the message menus.
  std::shared_ptr<PluginMenuHost> pluginMenus;
  // Messages made into calendar events and reminders (the menus' Send to, Mark as Reminder).
  std::shared_ptr<Eventx> calendar;
  // The senders' prepared pictures the message list's rows draw (the root owns them).
  std::shared_ptr<IconProxy> rowPictures;
};

}  // namespace skylark
