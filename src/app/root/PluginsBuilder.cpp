#include "app/root/PluginsBuilder.h"

#include "app/logic/Desktop.h"
#include "app/services/AppPluginMenus.h"
#include "app/services/AppPluginRender.h"
#include "app/services/AppPluginSend.h"
#include "app/services/AppPluginsWindow.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "plugins/SLPluginManager.h"

namespace skylark {

PluginParts buildPlugins(const std::weak_ptr<AppLogic>& logic) {
  PluginParts parts;
  parts.manager = AppPluginsWindow::buildManager();
  parts.window = std::make_shared<AppPluginsWindow>(parts.manager, [logic]() -> std::shared_ptr<Desktop> {
    const auto l = logic.lock();
    return l ? l->ports().desktop : nullptr;
  });
  parts.render = std::make_shared<PluginMessageRender>(parts.manager);
  parts.send = std::make_shared<PluginSendChain>(parts.manager);
  parts.menus = std::make_shared<PluginMenuItems>(parts.manager);
  return parts;
}

}  // namespace skylark
