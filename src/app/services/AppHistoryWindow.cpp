// The history window made over the root's history.
#include "app/services/AppHistoryWindow.h"

#include <QObject>

#include "logs/HistoryTableModel.h"
#include "ops/Operations.h"
#include "ui/logs/HistoryWindow.h"

namespace skylark {

KWindow* AppHistoryWindow::makeWindow(Error* error) const {
  const auto history = history_.lock();
  if (!history || !history->ready()) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, QObject::tr("The operation history is not loaded."));
    return nullptr;
  }
  return new HistoryWindow(HistoryTableModel::create(history));
}

}  // namespace skylark
