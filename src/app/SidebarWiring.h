// The sidebar over the application controller: the records copied out of the accounts and their
// folders, the selection through the controller's selected folder and the account registry, and
// the notices of the back ends turned into the sidebar's updates.
#pragma once

#include <memory>

namespace skylark {

class LogicCore;
class MainView;

// Builds the sidebar, attaches it to the main view's account bar and folder column, and starts
// following the controller. What it made lives as long as the main view.
void installSidebar(MainView* view, const std::shared_ptr<LogicCore>& logic);

}  // namespace skylark
