// The sidebar over the application controller: the records copied out of the accounts and their
// folders, the selection through the controller's selected folder and the account registry, and
// the notices of the back ends turned into the sidebar's updates.
#pragma once

#include <QPoint>

class QWidget;

#include <functional>
#include <memory>

namespace skylark {

class FolderModel;
class LogicCore;
class MainView;
class SidebarLogic;

// Pops up a folder's context menu at a point of a widget; the main menu sets it.
using FolderMenuHook = std::function<void(const std::shared_ptr<FolderModel>&, QWidget*, QPoint)>;

// Builds the sidebar, attaches it to the main view's account bar and folder column, and starts
// following the controller. A right-click on a folder calls `*folderMenu`. What it made lives as
// long as the main view.
void installSidebar(MainView* view, const std::shared_ptr<LogicCore>& logic, std::shared_ptr<FolderMenuHook> folderMenu);

// The sidebar's side of the controller, as installSidebar gives it to the sidebar.
std::shared_ptr<SidebarLogic> makeSidebarLogic(const std::shared_ptr<LogicCore>& logic);

}  // namespace skylark
