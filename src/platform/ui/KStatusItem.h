// The program's item in the desktop's tray: an image the owner draws (at the screen's pixel
// ratio), an optional menu popped up on request, and the press and release of a click. Without a
// tray on the desktop the item shows nothing and `available()` says so.
#pragma once

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>

class QSystemTrayIcon;

namespace skylark {

class KStatusItem : public QObject {
  Q_OBJECT
 public:
  static bool available();

  explicit KStatusItem(QObject* parent = nullptr);
  ~KStatusItem() override;

  void setImage(const QImage& image);
  void setToolTip(const QString& text);
  // The menu stays the caller's; nothing pops up without one.
  void setMenu(QMenu* menu) { menu_ = menu; }
  QMenu* menu() const { return menu_; }
  void popUpMenu();
  bool visible() const;

  // A click on the item: `pressed` first, `released` after the press was handled.
  std::function<void()> pressed;
  std::function<void()> released;

 private:
  QSystemTrayIcon* icon_ = nullptr;
  QPointer<QMenu> menu_;
};

}  // namespace skylark
