// The desktop on Linux: links and files through QDesktopServices, the file manager's ShowItems
// and the GNOME previewer over D-Bus when they are there, the notification server's
// CloseNotification, the clipboard and the installed font families.
#pragma once

#include <QString>

#include "app/logic/Desktop.h"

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

 private:
  QString busAddress_;
};

}  // namespace skylark
