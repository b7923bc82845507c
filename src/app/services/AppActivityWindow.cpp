// The activity window made over the run's activity controller.
#include "app/services/AppActivityWindow.h"

#include "app/services/AppHistoryWindow.h"
#include "logs/ActivityController.h"
#include "ui/logs/ActivityWindow.h"

namespace skylark {

AppActivityWindow::AppActivityWindow() : controller_(ActivityController::create()) {}

KWindow* AppActivityWindow::makeWindow(Error*) const {
  auto* window = new ActivityWindow(controller_);
  window->setEmptyPicture(emptyStatePicture());
  return window;
}

}  // namespace skylark
