// The commands that need windows and the outgoing mail beside the outbox: Messages ▸ Bounce, its
// questions and summary on the main window.
#pragma once

#include <memory>

namespace skylark {

class AppLogic;
class BounceCommand;
class Dialogs;

struct CommandParts {
  std::shared_ptr<BounceCommand> bounce;
};

CommandParts buildCommands(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<Dialogs>& dialogs);

}  // namespace skylark
