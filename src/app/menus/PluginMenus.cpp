// Gathering and wrapping the plug-ins' menu items.
#include "app/menus/PluginMenus.h"

#include "core/LogController.h"
#include "services/actions/Eventx.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KMenu.h"

#include <QCoreApplication>

namespace skylark {

namespace {

// Collects the menu items that plug-ins and the calendar offer for a selection and makes them
// ready for a message menu. Calendar entries come first and run through their own block; hook
// items follow, each wrapped together with the messages it was built for. The same list can be
// returned bare or placed in a "Send to" submenu. Hooks that answer too slowly are remembered by
// name and passed over in later calls.
QString tr(const char* english) { return QCoreApplication::translate("MainMenu", english); }

// Keeps the plug-in's own represented object inside the new one and descends into submenus. Run it
// once per item, since a second pass would nest the wrapper in another.
void wrap(KMenuItem* item, const QList<LightModelPtr>& messages) {
  item->setRepresentedObject(PluginMenuAction{item->representedObject(), messages});
  if (KMenu* sub = item->submenu())
    for (KMenuItem* child : sub->items()) wrap(child, messages);
}

}  // namespace

std::vector<std::shared_ptr<PluginMenuHook>> NoPluginMenuHost::menuHooks() const {
  // The static initialiser runs once per process, so the log line appears once however many hosts
  // exist.
  static const bool said = [] {
    LogController::sharedcontroller().LogInfo(QStringLiteral("message menus: no plug-in host yet, no plug-in items"), nullptr);
    return true;
  }();
  (void)said;
  return {};
}

// A null host or empty clock is replaced here, so later code uses both unchecked.
PluginMenus::PluginMenus(std::shared_ptr<PluginMenuHost> host, Clock clock)
    : host_(host ? std::move(host) : std::make_shared<NoPluginMenuHost>()),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

QList<KMenuItem*> PluginMenus::PluginMenu(const QList<LightModelPtr>& messages) {
  QList<KMenuItem*> out;
  if (calendar_ && !messages.isEmpty()) {
    for (const Eventx::MenuItem& entry : Eventx::menuItems()) {
      auto* item = new KMenuItem(tr(entry.title.toUtf8().constData()));
      const QImage picture = KImageRegistry::shared().imageNamed(entry.image).pixels();
      if (!picture.isNull()) item->setImage(picture, 20);
      // The weak pointer keeps an open menu from prolonging the calendar's life; if it has gone,
      // the click does nothing.
      item->setBlock([weak = std::weak_ptr<Eventx>(calendar_), kind = entry.kind, messages](KMenuItem*) {
        if (const auto calendar = weak.lock()) calendar->createFromMessages(kind, messages);
      });
      out << item;
    }
  }
  const QImage icon = KImageRegistry::shared().imageNamed(QStringLiteral("plugins")).pixels();
  for (const std::shared_ptr<PluginMenuHook>& hook : host_->menuHooks()) {
    if (!hook || skipped_.contains(hook->name())) continue;
    const auto start = clock_();
    QList<KMenuItem*> items = hook->menuItems(messages);
    // The time is checked only after the hook returns, so a slow hook still delays this one menu.
    // Its items are then deleted, because they already belong to the caller.
    if (clock_() - start > kHookLimit) {
      skipped_.insert(hook->name());
      LogController::sharedcontroller().LogInfo(
          QStringLiteral("[***ERROR***] plug-in %1: its menu took longer than %2 ms; not asked again")
              .arg(hook->name())
              .arg(kHookLimit.count()),
          nullptr);
      qDeleteAll(items);
      continue;
    }
    for (KMenuItem* item : items) {
      if (!item) continue;
      if (item->image().isNull() && !icon.isNull()) item->setImage(icon, 20);
      wrap(item, messages);
      out << item;
    }
  }
  // The task applications of other systems are never installed here: no items of theirs.
  return out;
}

KMenuItem* PluginMenus::PluginEventMenuItem(const QList<LightModelPtr>& messages) {
  auto* item = new KMenuItem(tr("Send to"));
  auto* menu = new KMenu(QStringLiteral("pluginmenu"));
  menu->setObjectName(QStringLiteral("pluginmenu"));
  menu->setAutoenablesItems(false);
  for (KMenuItem* i : PluginMenu(messages)) {
    i->setParent(menu);
    menu->addItem(i);
  }
  item->setSubmenu(menu);
  // The submenu is created without a parent, so its deletion is tied to the item's; the entries go
  // with it as its children.
  QObject::connect(item, &QObject::destroyed, menu, &QObject::deleteLater);
  return item;
}

}  // namespace skylark
