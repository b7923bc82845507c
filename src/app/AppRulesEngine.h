// The rules engine as the program makes it: over the stored rules, the operation history, the
// address store, the folder on screen, the rules' sounds, the window's attention and the desktop's
// notifications.
#pragma once

#include <memory>

namespace skylark {

class AppLogic;
class Operations;
class RulesEngine;

std::shared_ptr<RulesEngine> MakeRulesEngine(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<Operations>& history);

}  // namespace skylark
