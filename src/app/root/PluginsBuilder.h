// The plug-ins: their manager (discovery, consent, one host process per enabled plug-in) and
// Window ▸ Plug-ins over it, which opens what the plug-ins name through the controller's desktop,
// and the hooks' bridges from the program's parts to the plug-ins.
#pragma once

#include <memory>

namespace skylark {

class AppLogic;
class AppPluginsWindow;
class PluginMenuItems;
class PluginComposerHooks;
class PluginMessageRender;
class PluginSendChain;
class SLPluginManager;

struct PluginParts {
  std::shared_ptr<SLPluginManager> manager;
  std::shared_ptr<AppPluginsWindow> window;
  // The message view's renderers, asked after each message is shown.
  std::shared_ptr<PluginMessageRender> render;
  // The outbox's pass over each message before it leaves.
  std::shared_ptr<PluginSendChain> send;
  // The items the plug-ins declare for the message menus.
  std::shared_ptr<PluginMenuItems> menus;
  // The composer header's plug-in menu and switches.
  std::shared_ptr<PluginComposerHooks> composer;
};

PluginParts buildPlugins(const std::weak_ptr<AppLogic>& logic);

}  // namespace skylark
