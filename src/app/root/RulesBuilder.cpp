/*
 * Builds the rules in three steps: the storage, the window that edits them, and the engine that
 * runs them. The storage step must come before the window step, which takes its result and fills
 * the slot through which the storage reaches the window. The window's callbacks ask the controller
 * for the engine, the list and the accounts when they run, so the engine may be built after the
 * window.
 */
#include "app/root/RulesBuilder.h"

#include "scripting/AppleScriptsController.h"

#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/services/AppRulesEngine.h"
#include "app/services/AppRulesWindow.h"
#include "app/window/AppWindowService.h"
#include "app/window/SoundEffectPlayer.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/ReaderWindows.h"
#include "app/logic/RulesNeighbour.h"
#include "app/root/ShellBuilder.h"
#include "core/PreferenceModel.h"
#include "ops/Operations.h"
#include "platform/foundation/DataFolder.h"
#include "platform/ui/ShortcutValidator.h"
#include "rules/engine/RuleStorage.h"
#include "rules/engine/RulesEngine.h"
#include "ui/list/MessageListController.h"

namespace skylark {

RuleStorageParts buildRuleStorage(const std::weak_ptr<AppLogic>& weak) {
  RuleStorageParts parts;
  RuleStorage::Hooks ruleHooks;
  // A shared slot holding a weak pointer: the storage's hook needs the window, which does not
  // exist yet. The slot is empty until buildRulesWindow fills it, and being weak it does not keep
  // the window alive.
  auto rulesWindowFor = std::make_shared<std::weak_ptr<AppRulesWindow>>();
  parts.windowFor = rulesWindowFor;
  ruleHooks.post = [weak, rulesWindowFor](const QString& name) {
    // The program's notification goes out first, then the window is told, and only for the change
    // of the rules table. Before the window exists, the second step is skipped.
    if (const auto self = weak.lock()) self->PostNotification(name);
    if (const auto window = rulesWindowFor->lock(); window && name == kRulesTableChanged) window->storedRulesChanged();
  };
  ruleHooks.selectedAccount = [weak]() -> AccountModelPtr {
    const auto self = weak.lock();
    const auto registry = self ? self->accounts() : nullptr;
    const auto selected = registry ? registry->selectedObjects() : QList<AccountModelPtr>{};
    // With several accounts selected the last one counts: for a selection of A, B, C the answer is
    // C. An empty selection gives null.
    return selected.isEmpty() ? nullptr : selected.last();
  };
  parts.storage = RuleStorage::create(std::move(ruleHooks));
  return parts;
}

RulesWindowParts buildRulesWindow(const std::weak_ptr<AppLogic>& weak, const ShellParts& shell, const RuleStorageParts& storage,
                                  const std::shared_ptr<CustomSoundsController>& customSounds,
                                  std::weak_ptr<SLPluginManager> plugins) {
  RulesWindowParts parts;
  parts.sounds = RuleSoundPorts{shell.sounds, DataFolder::root() + QStringLiteral("/Sounds"), &SoundEffectPlayer::bundledSound};
  AppRulesWindow::Ports rulesWindowPorts;
  rulesWindowPorts.storage = storage.storage;
  rulesWindowPorts.scripts = std::make_shared<AppleScriptsController>(DataFolder::path(DataFolder::Subfolder::AppleScripts));
  // The scripts are refreshed here, before the controller is handed to the window with the other
  // ports.
  rulesWindowPorts.scripts->refresh();
  rulesWindowPorts.plugins = std::move(plugins);
  rulesWindowPorts.recentRuns = MakeRecentRuleRuns([weak] {
    const auto self = weak.lock();
    return self ? self->rulesEngine() : nullptr;
  });
  parts.shortcuts = std::make_shared<ShortcutValidator>();
  // Tells the window who already holds a key, as text, or nullopt when neither check finds a
  // holder. The menus and key sets are asked first, so their text wins when the validator would
  // refuse the key too. The second key set counts only while its preference is on. The validator
  // is held weakly: the returned parts must keep it, or its check drops out.
  rulesWindowPorts.heldElsewhere = [weak, shortcuts = std::weak_ptr<ShortcutValidator>(parts.shortcuts)](int key, int modifiers) {
    const auto self = weak.lock();
    const bool secondSet = self && self->prefs() && self->prefs()->PrefUseGmailShortCut();
    if (auto held = AppRulesWindow::heldByMenusOrKeySets(key, modifiers, secondSet)) return held;
    // The hot keys' recorders hold theirs too.
    const auto v = shortcuts.lock();
    const auto refusal = v ? v->check(key, modifiers, 0, false) : std::nullopt;
    return refusal ? std::optional<QString>(ShortcutValidator::informativeText(*refusal)) : std::nullopt;
  };
  // A rule's key runs it by hand over the list's selection.
  rulesWindowPorts.run = [weak](const RulePtr& rule) {
    const auto self = weak.lock();
    const auto engine = self ? self->rulesEngine() : nullptr;
    const auto list = self ? self->messageLayoutControllerx() : nullptr;
    if (!engine || !list || !rule) return;
    const QList<LightModelPtr> selected = list->GetSelectedMessages();
    // An empty selection runs nothing, so the engine is not called with an empty list.
    if (!selected.isEmpty()) engine->ExecuteRule(rule, selected);
  };
  rulesWindowPorts.keyTargets = [windows = shell.windows] { return AppRulesWindow::keyTargetsOf(windows->mainWindow()); };
  rulesWindowPorts.sounds = customSounds;
  rulesWindowPorts.soundPorts = parts.sounds;
  // The preview runs over the engine, the history and the accounts as they are when it starts.
  rulesWindowPorts.preview = [weak] {
    ProcessRuleController::Ports p;
    const auto self = weak.lock();
    // Without the controller the ports go back in their default state, with neither engine nor
    // history set here.
    if (!self) return p;
    p.engine = self->rulesEngine();
    p.history = Operations::sharedOperations();
    // The accounts are fetched again at each call, through a second weak look-up, so the preview's
    // ports do not keep the controller alive.
    p.accounts = [weak] {
      const auto logic = weak.lock();
      const auto registry = logic ? logic->accounts() : nullptr;
      return registry ? registry->RealAccountsWithLocal() : QList<AccountModelPtr>{};
    };
    p.addresses = []() -> QList<AddressPtr> {
      const auto services = AccountServices::shared();
      // The published services may be absent or lack an address store; the preview then gets no
      // addresses.
      return services && services->addresses ? services->addresses->addresses() : QList<AddressPtr>{};
    };
    return p;
  };
  rulesWindowPorts.openMessage = [weak](const LightModelPtr& m) {
    const auto self = weak.lock();
    const auto entry = self ? self->entryPoints() : nullptr;
    if (const auto readers = entry ? entry->readers() : nullptr; readers && m) readers->ReadWindowMessageFromMessage(m, false);
  };
  rulesWindowPorts.showMessage = [weak, windows = shell.windows](const LightModelPtr& m) {
    const auto self = weak.lock();
    const auto list = self ? self->messageList() : nullptr;
    if (!list || !m) return;
    const AccountPtr account = m->acc();
    // A row id is looked up together with its account's id; a message without an account is looked
    // up with 0. The selection is made before the main window is brought forward, and it happens
    // even when there is no main window.
    list->SelectMessage(m->rowid(), account ? account->rowid() : 0);
    if (KWindow* main = windows->mainWindow()) {
      main->show();
      main->raise();
      main->activateWindow();
    }
  };
  // The ports are moved into the window, so each must be set above this line. Only then can the
  // storage's slot be pointed at the window, and from there on changes of the stored rules reach
  // it.
  parts.window = std::make_shared<AppRulesWindow>(std::move(rulesWindowPorts));
  *storage.windowFor = parts.window;
  return parts;
}

// The neighbour is made over the same engine that is returned, so rules run through either use one
// engine.
RulesEngineParts buildRulesEngine(const std::weak_ptr<AppLogic>& weak, const std::shared_ptr<Operations>& history,
                                  std::weak_ptr<SLPluginManager> plugins, std::weak_ptr<Eventx> calendar) {
  RulesEngineParts parts;
  parts.engine = MakeRulesEngine(weak, history, std::move(plugins), std::move(calendar));
  parts.neighbour = std::make_shared<RulesNeighbour>(parts.engine);
  return parts;
}

}  // namespace skylark
