// The preferences window's model and controller; the window itself waits for its first opening.
// Focus and the window service find its window through it.
#pragma once

#include <memory>

namespace skylark {

class AppLogic;
class AppPreferences;
class ConfigServicesController;
struct ShellParts;

struct PreferencesParts {
  std::shared_ptr<AppPreferences> preferences;
};

PreferencesParts buildPreferences(const std::weak_ptr<AppLogic>& logic, const std::shared_ptr<ConfigServicesController>& services,
                                  const ShellParts& shell);

}  // namespace skylark
