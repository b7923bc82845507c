// The history window made over the root's history.
#include "app/AppHistoryWindow.h"

#include <QObject>

#include "core/LogController.h"
#include "logs/HistoryTableModel.h"
#include "ops/Operations.h"
#include "ui/logs/HistoryWindow.h"

namespace skylark {

// Locking the history keeps it alive while the model is made over it. If it is gone or not ready,
// the result is null, and the error is filled in only when the caller passed one.
KWindow* AppHistoryWindow::makeWindow(Error* error) const {
  const auto history = history_.lock();
  if (!history || !history->ready()) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, QObject::tr("The operation history is not loaded."));
    return nullptr;
  }
  auto* window = new HistoryWindow(HistoryTableModel::create(history));
  // The callback captures nothing, so it does not depend on this object's lifetime.
  window->setUsage([](const QString& event) { LogController::sharedcontroller().TrackEventVersionActionPreference(event); });
  return window;
}

}  // namespace skylark
