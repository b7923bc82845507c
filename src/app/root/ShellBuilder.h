// The stage before the controller: the widget sides of its ports (windows, dialogs, focus,
// desktop, sounds, printing, export progress), made before the controller they serve, and the
// controller itself over them.
#pragma once

#include <memory>

#include "app/logic/LogicCore.h"

namespace skylark {

class AppDialogs;
class AppFocusProvider;
class AppLogic;
class AppWindowService;
class MailWebProfile;
class SoundEffectPlayer;

struct ShellParts {
  std::shared_ptr<AppWindowService> windows;
  std::shared_ptr<AppDialogs> dialogs;
  std::shared_ptr<AppFocusProvider> focus;
  std::shared_ptr<SoundEffectPlayer> sounds;
  LogicPorts ports;
  // The controller the ports reach once it is made (printing, the settings' chosen account).
  std::shared_ptr<std::weak_ptr<AppLogic>> logic;
};

// Printing makes its pages of `web`'s profile.
ShellParts buildShell(const std::shared_ptr<MailWebProfile>& web);
// The controller over the shell's ports; the ports reach it from now on.
std::shared_ptr<AppLogic> buildLogic(ShellParts& shell, std::shared_ptr<LogicParts> parts);

}  // namespace skylark
