// The history window made over the root's history.
#include "app/services/AppHistoryWindow.h"

#include <QObject>

#include "core/LogController.h"
#include "logs/HistoryTableModel.h"
#include "ops/Operations.h"
#include "platform/ui/KImageRegistry.h"
#include "ui/logs/HistoryWindow.h"
#include "ui/main/BarImages.h"

namespace skylark {

// The default account picture, as the bar's account button draws it, in the grey of the empty
// state's words: the picture's own white would not show on the table's white.
KImage emptyStatePicture() {
  RegisterBarImages();
  // Drawn at the pixels of its 84-point place on a sharp screen, not scaled up from its own size.
  KImage picture = KImageRegistry::shared().imageNamed(QStringLiteral("iosoutline_y"), 2.0 * 84 / 20);
  if (picture.isNull()) picture = KImageRegistry::shared().imageNamed(QStringLiteral("iconx"), 2.0 * 84 / 42);
  return picture.isNull() ? picture : picture.tinted(QColor::fromHsvF(0.5833, 0.02, 0.77));
}

KWindow* AppHistoryWindow::makeWindow(Error* error) const {
  const auto history = history_.lock();
  if (!history || !history->ready()) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, QObject::tr("The operation history is not loaded."));
    return nullptr;
  }
  auto* window = new HistoryWindow(HistoryTableModel::create(history));
  window->setEmptyPicture(emptyStatePicture());
  window->setUsage([](const QString& event) { LogController::sharedcontroller().TrackEventVersionActionPreference(event); });
  return window;
}

}  // namespace skylark
