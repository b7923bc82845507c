#include "app/root/PluginsBuilder.h"

#include "app/logic/Desktop.h"
#include "app/services/AppPluginMenus.h"
#include "app/services/AppPluginRender.h"
#include "app/services/AppPluginSend.h"
#include "app/services/AppPluginServices.h"
#include "app/logic/MessageOpsCommands.h"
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
  // What plug-ins ask for during their calls, through the message commands the menus use.
  PluginServiceRequests::install(
      *parts.manager,
      {[logic](qint64 account, qint64 row) -> LightModelPtr {
         const auto l = logic.lock();
         return l ? l->MessageForRowIdAccId(row, account) : nullptr;
       },
       [logic](const QString& service, const QList<LightModelPtr>& messages) {
         const auto l = logic.lock();
         if (!l) return;
         if (service == PluginServiceRequests::kTrash) l->messageOps().TrashMessages(messages);
         else if (service == PluginServiceRequests::kArchive) l->messageOps().ArchiveMessages(messages);
         else if (service == PluginServiceRequests::kMarkRead) l->messageOps().MarkAsReadMessagesOneWay(messages);
       }});
  return parts;
}

}  // namespace skylark
