// The rules window's parts in the program: the editing controller over the stored rules (made
// when the window first opens, kept for the whole run), the window itself, the recent runs it
// shows, and the key combinations of the stored rules on the main window, made again after every
// stored change. Main thread.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "app/logic/UnbuiltNeighbours.h"
#include "rules/editor/RecentRuleRuns.h"
#include "rules/editor/RuleKeyBindings.h"
#include "rules/editor/RulesEditController.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RuleMenuItem.h"
#include "rules/preview/ProcessRuleController.h"

namespace skylark {

class CustomSoundsController;
class KWindow;
class ProcessRulesView;
class AppleScriptsController;
class RulesWindowQuestions;
class SLPluginManager;

class AppRulesWindow {
 public:
  struct Ports {
    std::shared_ptr<RuleStorage> storage;
    std::shared_ptr<RecentRuleRuns> recentRuns;
    HeldKey heldElsewhere;
    RuleKeyBindings::Run run;
    // The main window and the widgets plain keys belong to (the list, the reader).
    std::function<std::pair<QWidget*, QList<QWidget*>>()> keyTargets;
    std::function<void()> importRules;
    std::shared_ptr<CustomSoundsController> sounds;  // the program's one list of custom sounds
    // The program's one listing of the Scripts folder; the "Run Script" menu lists its runnable ones.
    std::shared_ptr<AppleScriptsController> scripts;
    // The plug-ins; the "Plug-ins" action lists the enabled ones that take rule actions.
    std::weak_ptr<SLPluginManager> plugins;
    RuleSoundPorts soundPorts;                      // how a chosen sound plays
    // The preview's run over the program (engine, history, accounts, address store), and where
    // its Open Message and Show go.
    std::function<ProcessRuleController::Ports()> preview;
    std::function<void(const LightModelPtr&)> openMessage, showMessage;
  };
  explicit AppRulesWindow(Ports ports);
  ~AppRulesWindow();

  // A new rules window (ReaderWindows keeps it one at a time).
  KWindow* makeWindow(Error* error);
  std::shared_ptr<RulesEditController> controller();
  std::shared_ptr<RecentRuleRuns> recentRuns() const { return ports_.recentRuns; }
  // The stored rules changed (any thread): the keys are made again on the main thread.
  void storedRulesChanged();
  RuleKeyBindings& keys() { return keys_; }
  // The preview of a rule copy as a sheet over `over` (its own window when null), its test
  // started; the sheet while it is open.
  ProcessRulesView* showPreview(const RulePtr& copy, KWindow* over);
  ProcessRulesView* previewView() const;
  // The same preview in a window of its own, over a copy of `rule` (the stored rule is never
  // run on); null, with the error filled, without a rule.
  KWindow* previewWindow(const RulePtr& rule, Error* error);

  // A combination the main menu or a single-key set holds, with the reason; the second key set
  // counts when it is on.
  static std::optional<QString> heldByMenusOrKeySets(int key, int modifiers, bool secondSetOn);
  // The main window, and its message list and reader for the plain keys.
  static std::pair<QWidget*, QList<QWidget*>> keyTargetsOf(KWindow* main);

 private:
  void rebuildKeys();

  Ports ports_;
  std::shared_ptr<RulesWindowQuestions> questions_;
  std::shared_ptr<RulesEditController> controller_;
  RuleKeyBindings keys_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QPointer<ProcessRulesView> preview_;
};

}  // namespace skylark
