// The operation-history window as the program opens it: a window over the root's history, made
// at each opening (the window service keeps one at a time and raises it when asked again).
#pragma once

#include <memory>

#include "platform/foundation/Error.h"
#include "platform/ui/KImage.h"

namespace skylark {

class KWindow;
class Operations;

// The default account picture, faded above an empty utility window's words ("No Operations
// History", "No Activity").
KImage emptyStatePicture();

class AppHistoryWindow {
 public:
  explicit AppHistoryWindow(std::weak_ptr<Operations> history) : history_(std::move(history)) {}
  // A new window; null with the error filled when the history is not there.
  KWindow* makeWindow(Error* error) const;

 private:
  std::weak_ptr<Operations> history_;
};

}  // namespace skylark
