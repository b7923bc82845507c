// The log window as the program opens it: a window over the root's log store, made at each
// opening (the window service keeps one at a time and raises it when asked again).
#pragma once

#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class KWindow;
class LogStore;

class AppLogWindow {
 public:
  explicit AppLogWindow(std::weak_ptr<LogStore> store) : store_(std::move(store)) {}
  // A new window; null with the error filled when the store is not there.
  KWindow* makeWindow(Error* error) const;

 private:
  std::weak_ptr<LogStore> store_;
};

}  // namespace skylark
