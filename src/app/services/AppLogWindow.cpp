// The log window made over the root's log store, its rows of this launch marked.
#include "app/services/AppLogWindow.h"

#include <QObject>

#include "core/LogController.h"
#include "logs/LogStore.h"
#include "logs/LogTableModel.h"
#include "ui/logs/LogWindow.h"

namespace skylark {

KWindow* AppLogWindow::makeWindow(Error* error) const {
  const auto store = store_.lock();
  if (!store) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, QObject::tr("The log is not kept in this run."));
    return nullptr;
  }
  return new LogWindow(LogTableModel::create(store, LogController::sharedcontroller().session()));
}

}  // namespace skylark
