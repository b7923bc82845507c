/*
 * Makes the preferences object and gives the focus and the window service a callback each to reach
 * its window. Both callbacks ask at call time, because the window is made later than this step.
 * The shell's parts must exist already, as they are used here without a check.
 */
#include "app/root/PreferencesBuilder.h"

#include "app/window/AppFocusProvider.h"
#include "app/services/AppPreferences.h"
#include "app/window/AppWindowService.h"
#include "app/root/ShellBuilder.h"
#include "settings/prefs/PreferencesWindow.h"
#include "platform/ui/KWindow.h"

namespace skylark {

PreferencesParts buildPreferences(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<ConfigServicesController>& services,
                                  const ShellParts& shell) {
  PreferencesParts parts;
  parts.preferences = std::make_shared<AppPreferences>(logic, services);
  // The weak reference leaves ownership with the returned parts; once they let go, the callback
  // answers null.
  shell.focus->setPreferencesWindow([prefs = std::weak_ptr<AppPreferences>(parts.preferences)]() -> const QWidget* {
    const auto p = prefs.lock();
    return p ? p->windowWidget() : nullptr;
  });
  shell.windows->setPreferencesWindow([prefs = std::weak_ptr<AppPreferences>(parts.preferences)]() -> KWindow* {
    const auto p = prefs.lock();
    return p ? static_cast<KWindow*>(p->window()) : nullptr;
  });
  return parts;
}

}  // namespace skylark
