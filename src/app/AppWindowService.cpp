// The window service on Qt Widgets.
#include "app/AppWindowService.h"

namespace skylark {

void AppWindowService::showMainWindow() {
  if (!main_) return;
  main_->show();
  main_->raise();
  main_->activateWindow();
}

void AppWindowService::hideMainWindow() {
  if (main_) main_->hide();
}

void AppWindowService::raiseMainWindow() {
  if (main_) main_->raise();
}

bool AppWindowService::applicationHidden() const { return main_ && main_->isMinimized(); }

Error AppWindowService::openDocument(const QString& typeId, const DocumentPayload&, quint64*) {
  return Error(kSkylarkErrorDomain, 1, QStringLiteral("No window can show documents of the type %1 yet").arg(typeId));
}

}  // namespace skylark
