// The controller's dialogs on Qt Widgets: message boxes, sheets as window-modal boxes, the file
// dialogs, and panels of the kit's views. Main thread.
#pragma once

#include <QHash>
#include <QPointer>

#include <memory>

#include "app/window/AppWindowService.h"
#include "app/logic/Dialogs.h"

namespace skylark {

class Panel;

class AppDialogs : public Dialogs {
 public:
  explicit AppDialogs(std::shared_ptr<AppWindowService> windows) : windows_(std::move(windows)) {}

  void runModal(const AlertRequest& request) override;
  int runAlert(const AlertSpec& alert) override;
  void beginSheet(const AlertSpec& alert, const WindowRef& window, std::function<void(int)> done) override;
  QString chooseFolder(const QString& title, const QString& startFolder) override;
  QString saveFile(const QString& title, const QString& suggestedPath) override;
  QStringList openFiles(const QString& title, const QString& startFolder, bool multiple) override;
  // Kind::View only: `view` aliases the kit's KView, which the panel then owns. The controller's
  // own panels need views that come later and show nothing yet (0).
  PanelId runModalPanel(const PanelRequest& panel, bool borderless, const QString& title) override;
  PanelId beginSheetPanel(const PanelRequest& panel, const WindowRef* window) override;
  void endModalPanel(PanelId panel) override;
  void endSheetPanel(PanelId panel) override;

 private:
  QWidget* parentFor(const WindowRef& window) const;
  PanelId remember(Panel* panel);

  std::shared_ptr<AppWindowService> windows_;
  QHash<PanelId, QPointer<Panel>> panels_;
  PanelId last_ = 0;
};

}  // namespace skylark
