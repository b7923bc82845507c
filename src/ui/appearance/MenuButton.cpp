// The press-and-hold button.
#include "ui/appearance/MenuButton.h"

#include <QMouseEvent>
#include <QPointer>

#include <chrono>

#include "platform/ui/KMenu.h"
#include "platform/ui/KScheduler.h"

namespace skylark {

// Tells a short press from a held one by letting a delayed call find out whether the press that
// started it is still going on. press swaps in the alternate image and queues that call; End
// clears the active flag and restores the image, reached from release or from the closing of a
// menu shown by ShowMenu.
MenuButton::MenuButton(const QRectF& frame, QWidget* parent) : KButton(frame, parent) {
  setBordered(false);
  setButtonType(KButtonType::momentaryChange);
  setImageScaling(KImageScaling::proportionallyUpOrDown);
}

MenuButton::~MenuButton() = default;

void MenuButton::press() {
  if (!hasTarget() || action().isEmpty()) return;
  if (im_.isNull()) im_ = image();
  if (imAlt_.isNull()) imAlt_ = alternateImage();
  setImage(imAlt_);
  active_ = true;
  // The number ties the delayed call to this press. If press 1 ends at 0.1 s and press 2 starts at
  // 0.2 s, the first call arrives at 0.4 s, finds 2 instead of 1 and does nothing.
  const std::int64_t mine = ++pressed_;
  KScheduler::shared().after(std::chrono::milliseconds(400), KScheduler::mainQueue(),
                             [self = QPointer<MenuButton>(this), mine] {
                               if (self && self->active_ && self->pressed_ == mine) self->sendAction(self->action());
                             });
}

void MenuButton::End() {
  active_ = false;
  // A button never pressed has no resting image yet: it keeps the one it shows.
  if (!im_.isNull()) setImage(im_);
}

void MenuButton::release() {
  End();
  if (!instantAction_.isEmpty()) sendAction(instantAction_);
}

void MenuButton::ShowMenu(KMenu* menu) {
  if (!menu) return;
  menu->setMenuDidClose([self = QPointer<MenuButton>(this)](KMenu*) {
    if (self) self->End();
  });
  menu->popUpBelow(this);
}

void MenuButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    KView::mousePressEvent(event);
    return;
  }
  event->accept();
  press();
}

void MenuButton::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void MenuButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    KView::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  release();
}

}  // namespace skylark
