// Title-bar buttons following their window's main state and the group's hover.
#include "ui/appearance/HMTrafficLightButton.h"

#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KWindow.h"

namespace skylark {

// Chooses a title-bar button's image from two flags: active_, driven by the window's key signals,
// and hover_, driven by notifications shared by the whole group. Call setup once, after
// setIdentifier and once the button is in its window: the image names and the window are read
// here, and a second call would connect everything twice.
void HMTrafficLightButton::setup() {
  auto named = [this](const char* form) {
    return KImageRegistry::shared().imageNamed(QString::fromLatin1(form).arg(identifier_));
  };
  // Identifier "close" gives "window-button-close-active".
  activeImage_ = named("window-button-%1-active");
  hoverImage_ = named("window-button-%1-hover");
  pressImage_ = named("window-button-%1-press");
  inactiveImage_ = KImageRegistry::shared().imageNamed(QStringLiteral("window-button-all-inactive"));
  auto* w = qobject_cast<KWindow*>(window());
  if (w && w->isMainWindow() && KWindow::applicationIsActive())
    setActiveState();
  else
    setInactiveState();
  if (w) {
    QObject::connect(w, &KWindow::didBecomeKey, this, [this] { setActiveState(); });
    QObject::connect(w, &KWindow::didResignKey, this, [this] { setInactiveState(); });
  }
  auto& centre = KNotificationCenter::defaultCenter();
  centre.addObserver(this, kTrafficButtonMouseEnter, [this](const Notification&) { hoverIn(); });
  centre.addObserver(this, kTrafficButtonMouseExit, [this](const Notification&) { hoverOut(); });
}

void HMTrafficLightButton::show(const QString& look) {
  look_ = look;
  setImage(look == u"hover" ? hoverImage_ : look == u"active" ? activeImage_ : inactiveImage_);
}

void HMTrafficLightButton::setActiveState() {
  active_ = true;
  // hover_ outlives a spell of inactivity, so a window that becomes key under the pointer goes
  // straight to the hover image.
  show(hover_ ? QStringLiteral("hover") : QStringLiteral("active"));
}

void HMTrafficLightButton::setInactiveState() {
  active_ = false;
  show(QStringLiteral("inactive"));
}

void HMTrafficLightButton::hoverIn() {
  hover_ = true;
  // Hover shows in an inactive window too; active_ is untouched, so hoverOut can restore the right
  // look.
  show(QStringLiteral("hover"));
}

void HMTrafficLightButton::hoverOut() {
  hover_ = false;
  show(active_ ? QStringLiteral("active") : QStringLiteral("inactive"));
}

void HMTrafficLightButton::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  // Only the flag changes, not the image; release sets it again.
  hover_ = false;
  KButton::mousePressEvent(event);
}

void HMTrafficLightButton::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = false;
  hover_ = true;
  KButton::mouseReleaseEvent(event);
}

}  // namespace skylark
