// The tray item over QSystemTrayIcon.
#include "platform/ui/KStatusItem.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace skylark {

bool KStatusItem::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

KStatusItem::KStatusItem(QObject* parent) : QObject(parent), icon_(new QSystemTrayIcon(this)) {
  // A tray reports a click once, as "activated"; the owner's press and release rules run in turn.
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
    if (pressed) pressed();
    if (released) released();
  });
  if (available()) icon_->show();
}

KStatusItem::~KStatusItem() = default;

void KStatusItem::setImage(const QImage& image) { icon_->setIcon(QIcon(QPixmap::fromImage(image))); }

void KStatusItem::setToolTip(const QString& text) { icon_->setToolTip(text); }

void KStatusItem::popUpMenu() {
  if (!menu_) return;
  const QRect where = icon_->geometry();
  menu_->popup(where.isValid() ? where.bottomLeft() : QCursor::pos());
}

bool KStatusItem::visible() const { return icon_->isVisible(); }

}  // namespace skylark
