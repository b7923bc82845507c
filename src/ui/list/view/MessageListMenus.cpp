// The list's keyboard menus.
#include "ui/list/view/MessageListMenus.h"

#include "core/LogController.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KView.h"

namespace skylark {

namespace {
// Pops up a menu over the topmost selected row for the list's keyboard commands. Each command
// checks its selection or account through ports_ first and its builder second, so a missing
// builder is logged here only when the menu could otherwise have been built. The result goes to
// ShowMenu(), which takes the place from menuPoint() and shows nothing without one.
void notYet(const char* name) {
  LogController::sharedcontroller().LogInfo(QStringLiteral("message list: the %1 menu has no builder yet").arg(QLatin1String(name)),
                                            nullptr);
}
}  // namespace

std::optional<QPoint> MessageListMenus::menuPoint(KTableView& table) {
  if (table.selectedRowIndexes().isEmpty()) return std::nullopt;
  const qint64 row = table.minSelectedRow();
  KView* cell = table.viewAtColumn(0, row, false);
  if (!cell || !cell->isVisible()) return std::nullopt;
  const QRectF f = cell->frame();
  const QPoint centre(int(f.x() + f.width() / 2), int(f.y() + f.height() / 2));
  // The frame is in the parent's coordinates, so the centre is mapped from the parent: a cell at
  // (0, 172) sized 380 by 86 gives (190, 215) before mapping.
  QWidget* parent = cell->parentWidget();
  return parent ? parent->mapTo(&table, centre) : centre;
}

KMenu* MessageListMenus::ShowMenu(KMenu* menu) {
  if (!menu) return nullptr;
  const std::optional<QPoint> at = menuPoint(table_);
  if (!at) return nullptr;
  menu->popUp(&table_, *at);
  return menu;
}

KMenu* MessageListMenus::accountMenu(const std::function<KMenu*(const AccountPtr&, const QList<LightModelPtr>&)>& build,
                                     const char* name) {
  const QList<LightModelPtr> selected = ports_.selected ? ports_.selected() : QList<LightModelPtr>();
  const AccountPtr account = ports_.sameAccount && !selected.isEmpty() ? ports_.sameAccount(selected) : nullptr;
  if (!account) return nullptr;
  if (!build) {
    notYet(name);
    return nullptr;
  }
  // The account is checked on the plain selection, but the menu acts on the conversations too when
  // that port is set.
  return ShowMenu(build(account, ports_.selectedThreaded ? ports_.selectedThreaded() : selected));
}

KMenu* MessageListMenus::FolderMenu() { return accountMenu(ports_.moveMenu, "move-to-folder"); }
KMenu* MessageListMenus::LabelMenu() { return accountMenu(ports_.labelMenu, "label"); }

KMenu* MessageListMenus::DispatchMenu() {
  const QList<LightModelPtr> selected = ports_.selected ? ports_.selected() : QList<LightModelPtr>();
  // The account only gates the menu here; the builder gets just the messages.
  if (selected.isEmpty() || !ports_.sameAccount || !ports_.sameAccount(selected)) return nullptr;
  if (!ports_.pluginMenu) {
    notYet("plug-in action");
    return nullptr;
  }
  return ShowMenu(ports_.pluginMenu(selected));
}

KMenu* MessageListMenus::GoToFolderMenu() {
  const AccountPtr account = ports_.barAccount ? ports_.barAccount() : nullptr;
  // The selection plays no part in this check, yet ShowMenu() still needs a selected row to place
  // the menu.
  if (!account || account->isAll()) return nullptr;
  if (!ports_.goToMenu) {
    notYet("go-to-folder");
    return nullptr;
  }
  return ShowMenu(ports_.goToMenu(account));
}

}  // namespace skylark
