// The rules engine as the program makes it: over the stored rules, the operation history, the
// address store, the folder on screen, the rules' sounds, the window's attention and the desktop's
// notifications.
#pragma once

#include <functional>
#include <memory>

namespace skylark {

class SLPluginManager;

class AppLogic;
class Operations;
class Eventx;
class RecentRuleRuns;
class RulesEngine;

// `plugins`: the manager whose enabled rule plug-ins the "Plug-ins" action calls; `calendar`: what
// the "Send to" action saves its events and reminders through.
std::shared_ptr<RulesEngine> MakeRulesEngine(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<Operations>& history,
                                             std::weak_ptr<SLPluginManager> plugins = {}, std::weak_ptr<Eventx> calendar = {});

// The engine's recent automatic runs and loop badges as the rules window reads them; `engine`
// is asked at each call (the window is made before the engine).
std::shared_ptr<RecentRuleRuns> MakeRecentRuleRuns(std::function<std::shared_ptr<RulesEngine>()> engine);

}  // namespace skylark
