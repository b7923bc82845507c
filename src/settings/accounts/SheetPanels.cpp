// Progress sheets' panels.
#include "settings/accounts/SheetPanels.h"

#include "platform/ui/KView.h"
#include "platform/ui/Panel.h"

namespace skylark {

Panel* PutUpSheet(KView* view, QWidget* over, const QString& title, const QString& name) {
  const QRectF rect(QPointF(0, 0), view->frame().size());
  auto* panel = new Panel(rect, Panel::kTitled, over);
  // Closing also frees the panel, so a caller that keeps it for later needs a guarded pointer.
  panel->setReleasedWhenClosed(true);
  panel->setObjectName(name);
  panel->setWindowTitle(title);
  panel->setFixedSize(rect.size().toSize());
  panel->setContentView(view);
  // Only a KWindow can carry the sheet; over any other window the panel comes to the front by
  // itself.
  if (auto* window = dynamic_cast<KWindow*>(over ? over->window() : nullptr))
    panel->beginSheet(window, {});
  else
    panel->makeKeyAndOrderFront();
  return panel;
}

}  // namespace skylark
