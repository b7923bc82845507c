/*
 * Makes the window-side services the controller needs, then the controller itself. The two need
 * each other, so the hooks made first capture a shared, empty weak pointer, which buildLogic fills
 * once the controller exists. Call buildShell first, then buildLogic once with its result.
 */
#include "app/root/ShellBuilder.h"

#include "app/window/AppDesktop.h"
#include "app/window/AppDialogs.h"
#include "app/window/AppExportProgress.h"
#include "app/window/AppFocusProvider.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/services/AppPreferences.h"
#include "app/window/AppPrintService.h"
#include "app/window/AppWindowService.h"
#include "app/window/SoundEffectPlayer.h"
#include "app/logic/MessageCommands.h"
#include "settings/accounts/ConfigController.h"

namespace skylark {

ShellParts buildShell(const std::shared_ptr<MailWebProfile>& web) {
  ShellParts s;
  s.windows = std::make_shared<AppWindowService>();
  s.dialogs = std::make_shared<AppDialogs>(s.windows);
  // Printing reaches the controller and the reading pane's image decisions once they exist.
  auto printFor = std::make_shared<std::weak_ptr<AppLogic>>();
  // The same cell the hooks capture, not a copy of its content; filling it through the shell
  // reaches them all.
  s.logic = printFor;
  AppPrintService::Hooks printHooks;
  printHooks.printMessageView = [printFor](const std::shared_ptr<void>& job, const QString& title) {
    if (const auto self = printFor->lock()) self->messageCommands().PrintMessageView(job, title);
  };
  printHooks.remoteAllowed = [printFor](const LightModelPtr& message, const QString& senderMail) {
    const auto self = printFor->lock();
    // Without a controller or a message the answer is no, so remote content stays out of the
    // print.
    return self && message && self->remoteContentAllowedFor(message, senderMail);
  };
  printHooks.alert = [dialogs = s.dialogs](const QString& text, const QString& detail) {
    dialogs->runModal(AlertRequest{Error(kSkylarkErrorDomain, 1, text), text, detail, {}, {}, false});
  };
  s.focus = std::make_shared<AppFocusProvider>(s.windows);
  s.sounds = std::make_shared<SoundEffectPlayer>();
  s.ports = LogicPorts{s.focus, s.windows, s.dialogs, std::make_shared<AppDesktop>(),
                       s.sounds, AppPrintService::create(std::move(printHooks), web),
                       std::make_shared<AppExportProgress>(), {}};
  // The account settings' chosen account, read through the preferences window's controller.
  s.ports.settingsAccount = [printFor]() -> AccountModelPtr {
    const auto self = printFor->lock();
    const auto prefs = self ? self->preferences() : nullptr;
    const auto config = prefs ? prefs->controller() : nullptr;
    // Each step of the chain may be missing, for instance before the preferences window exists;
    // the result is then null.
    return config ? config->selectedConfigAcc().value() : nullptr;
  };
  return s;
}

std::shared_ptr<AppLogic> buildLogic(ShellParts& shell, std::shared_ptr<LogicParts> parts) {
  // Moves the ports out of the shell, so afterwards they are to be reached through the controller,
  // not through shell.ports.
  auto logic = std::make_shared<AppLogic>(std::move(parts), std::move(shell.ports), shell.windows);
  *shell.logic = logic;
  return logic;
}

}  // namespace skylark
