// The plug-ins window around its view.
#include "ui/plugins/PluginsWindow.h"

#include <QVBoxLayout>

#include "platform/ui/KView.h"

namespace skylark {

PluginsWindow::PluginsWindow(PluginsView::Ports ports, QWidget* parent) : KWindow(QRectF(0, 0, 800, 540), parent) {
  setWindowTitle(tr("Plugins"));
  setMinSize(QSizeF(700, 460));
  auto* content = new KView(QRectF(0, 0, 800, 540));
  setContentView(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  // Without a consent of its own the window asks with its own message box.
  if (!ports.consent) ports.consent = std::make_shared<BoxConsent>(this);
  view_ = new PluginsView(std::move(ports), content);
  layout->addWidget(view_);
}

}  // namespace skylark
