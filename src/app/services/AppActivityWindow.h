// The activity window as the program opens it: the one activity controller of the run, which the
// connection pools report to (installed as the activity sink), and a window over it made at each
// opening (the window service keeps one at a time and raises it when asked again).
#pragma once

#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class ActivityController;
class KWindow;

class AppActivityWindow {
 public:
  AppActivityWindow();
  const std::shared_ptr<ActivityController>& controller() const { return controller_; }
  KWindow* makeWindow(Error* error) const;

 private:
  std::shared_ptr<ActivityController> controller_;
};

}  // namespace skylark
