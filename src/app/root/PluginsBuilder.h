// The plug-ins: their manager (discovery, consent, one host process per enabled plug-in) and
// Window ▸ Plug-ins over it, which opens what the plug-ins name through the controller's desktop.
#pragma once

#include <memory>

namespace skylark {

class AppLogic;
class AppPluginsWindow;
class SLPluginManager;

struct PluginParts {
  std::shared_ptr<SLPluginManager> manager;
  std::shared_ptr<AppPluginsWindow> window;
};

PluginParts buildPlugins(const std::weak_ptr<AppLogic>& logic);

}  // namespace skylark
