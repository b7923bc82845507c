// The rules in three steps of the build, each where the start-up has always made it: the stored
// rules (before the preferences window), the Rules window with the rules' sounds and keys (before
// the list), and the engine at work over new mail and by hand (over the operation history).
#pragma once

#include <memory>

#include "rules/model/CustomSoundModel.h"

namespace skylark {

class SLPluginManager;

class AppLogic;
class Eventx;
class AppRulesWindow;
class CustomSoundsController;
class Operations;
class RuleStorage;
class RulesEngine;
class RulesPart;
class ShortcutValidator;
struct ShellParts;

struct RuleStorageParts {
  std::shared_ptr<RuleStorage> storage;
  // The Rules window, once made: the stored rules tell it when their table changed.
  std::shared_ptr<std::weak_ptr<AppRulesWindow>> windowFor;
};

struct RulesWindowParts {
  // Where a rule's Play Sound action finds and plays its sound.
  RuleSoundPorts sounds;
  // One validator for every recorder of keys (the hot keys', the rules').
  std::shared_ptr<ShortcutValidator> shortcuts;
  std::shared_ptr<AppRulesWindow> window;
};

struct RulesEngineParts {
  std::shared_ptr<RulesEngine> engine;
  // The engine as the accounts' back ends reach it, in place of the stand-in.
  std::shared_ptr<RulesPart> neighbour;
};

// The menus and the importer reach the stored rules through the controller's parts.
RuleStorageParts buildRuleStorage(const std::weak_ptr<AppLogic>& logic);
// The window and the stored rules' keys on the main window, over the engine made later; its
// "Plug-ins" action lists the enabled plug-ins of `plugins` that take rule actions.
RulesWindowParts buildRulesWindow(const std::weak_ptr<AppLogic>& logic, const ShellParts& shell, const RuleStorageParts& storage,
                                  const std::shared_ptr<CustomSoundsController>& customSounds,
                                  std::weak_ptr<SLPluginManager> plugins = {});
RulesEngineParts buildRulesEngine(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<Operations>& history,
                                  std::weak_ptr<SLPluginManager> plugins = {}, std::weak_ptr<Eventx> calendar = {});

}  // namespace skylark
