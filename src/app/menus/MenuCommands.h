// The main menu's message and folder commands by tag: each validation reads the context captured
// for the menu opening or key press, and each command acts on that same context, so what the
// user saw enabled is what the command does. Also the folder items' actions of the Folder,
// Transfer, Clone and Labels submenus, and "Empty Trash..." / "Empty Spam...", which capture their
// folder and messages at once and ask before deleting for good.
#pragma once

#include "model/FolderModel.h"
#include "model/LightModel.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace skylark {

class MainMenuController;
class MenuCommandPorts;
class PreferenceModel;

// What a folder item of the per-account submenus stands for: its folder and the messages the
// menu was built for.
struct FolderTarget {
  QList<LightModelPtr> messages;
  FolderPtr folder;
};

// Registers the tagged commands and the folder actions on the controller. `prefs` may be null
// (the items that follow a preference then read it as off).
void registerMenuCommands(MainMenuController& controller, std::shared_ptr<MenuCommandPorts> ports,
                          std::shared_ptr<PreferenceModel> prefs);

// "Empty Trash..." and "Empty Spam...": the folder's loaded messages that really lie there (a
// positive uid), taken now; asks "Permanently delete N messages …?" and deletes those only.
void EmptyFolderConfirmed(const std::shared_ptr<MenuCommandPorts>& ports, const FolderPtr& folder);

}  // namespace skylark
