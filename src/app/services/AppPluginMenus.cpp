// The declared menu items and the call a chosen one makes.
#include "app/services/AppPluginMenus.h"

#include <QCborArray>

#include "model/LightModel.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/ui/KMenuItem.h"
#include "plugins/SLPluginManager.h"

namespace skylark {

namespace {

// Builds the message menus' plug-in items from a copy of each plug-in's declarations, and turns a
// chosen item into a call on the manager. menuHooks picks the plug-ins, DeclaredMenu makes the
// items, and their handlers use snapshotOf when triggered. The manager is held weakly throughout,
// so an open menu does not keep it alive.
class DeclaredMenu final : public PluginMenuHook {
 public:
  DeclaredMenu(std::weak_ptr<SLPluginManager> manager, PluginInfo info) : manager_(std::move(manager)), info_(std::move(info)) {}
  QString name() const override { return info_.name; }
  QList<KMenuItem*> menuItems(const QList<LightModelPtr>& messages) override {
    QList<KMenuItem*> items;
    for (const PluginMenuDeclaration& d : info_.menuItems) {
      auto* item = new KMenuItem(d.title);
      // The handler captures copies rather than this, so an item still works after its
      // DeclaredMenu is gone. If the manager has gone by then, choosing the item does nothing.
      QObject::connect(item, &QAction::triggered, [manager = manager_, id = info_.id, action = d.action, messages] {
        const auto m = manager.lock();
        if (!m) return;
        // The messages as they are when the item is chosen, as values.
        QCborArray chosen;
        // A null message still adds an empty map, so two chosen messages with one null give two
        // entries.
        for (const LightModelPtr& message : messages) chosen.append(PluginMenuItems::snapshotOf(message));
        QCborMap args;
        args.insert(QStringLiteral("action"), action);
        args.insert(QStringLiteral("messages"), chosen);
        m->call(id, PluginMenuItems::kHook, args, {}, [](PluginAnswer answer) {
          if (!answer.error.isEmpty()) reportError(Error(kSkylarkErrorDomain, 1, answer.error), QStringLiteral("plug-in menu item"));
        });
      });
      items << item;
    }
    return items;
  }

 private:
  std::weak_ptr<SLPluginManager> manager_;
  PluginInfo info_;
};

}  // namespace

QCborMap PluginMenuItems::snapshotOf(const LightModelPtr& message) {
  QCborMap m;
  if (!message) return m;
  // Without an account the key is left out, not set to 0.
  if (const AccountPtr account = message->acc()) m.insert(QStringLiteral("account"), account->rowid());
  m.insert(QStringLiteral("idx"), message->rowid());
  m.insert(QStringLiteral("subject"), message->subjectString());
  m.insert(QStringLiteral("messageId"), message->messageId());
  return m;
}

// With no manager the list is empty. A plug-in that declares the hook but no items is passed over.
std::vector<std::shared_ptr<PluginMenuHook>> PluginMenuItems::menuHooks() const {
  std::vector<std::shared_ptr<PluginMenuHook>> hooks;
  const auto manager = manager_.lock();
  if (!manager) return hooks;
  for (const PluginRow& row : *manager->rows())
    if (row.enabled() && row.info.hooks.contains(kHook) && !row.info.menuItems.isEmpty())
      hooks.push_back(std::make_shared<DeclaredMenu>(manager_, row.info));
  return hooks;
}

}  // namespace skylark
