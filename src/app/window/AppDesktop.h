// The desktop on Linux: links and files through QDesktopServices, the file manager's ShowItems
// and the GNOME previewer over D-Bus when they are there (our own preview panel otherwise), the notification server's
// CloseNotification, the clipboard and the installed font families.
#pragma once

#include <QPointer>
#include <QString>

#include "app/logic/Desktop.h"
#include "platform/ui/KPreviewPanel.h"

namespace skylark {


class AppDesktop : public Desktop {
 public:
  // The session bus, or the bus at `busAddress` (tests).
  explicit AppDesktop(QString busAddress = {});

  bool openUrl(const QUrl& url, bool background) override;
  bool openFile(const QString& path) override;
  bool preview(const QStringList& paths) override;
  bool reveal(const QStringList& paths) override;
  void closeNotification(const QString& identifier) override;
  QString clipboardText() const override;
  void setClipboardText(const QString& text) override;
  QStringList fontFamilies() const override;
  // Our preview panel while it is open (tests).
  KPreviewPanel* previewPanel() const { return panel_; }

 private:
  void showPanel(const QString& path);

  QString busAddress_;
  QPointer<KPreviewPanel> panel_;
};

}  // namespace skylark
