// A window-control button of a custom title bar: the active, hover or inactive image of its
// identifier by whether its window is main and whether the pointer is over the button group.
// Unused while the desktop draws the window's own decorations.
#pragma once

#include "platform/ui/KButton.h"
#include "platform/ui/KImage.h"

namespace skylark {

inline const QString kTrafficButtonMouseEnter = QStringLiteral("HMTrafficButtonMouseEnter");
inline const QString kTrafficButtonMouseExit = QStringLiteral("HMTrafficButtonMouseExit");

class HMTrafficLightButton : public KButton {
 public:
  using KButton::KButton;

  QString identifier() const { return identifier_; }
  void setIdentifier(const QString& id) { identifier_ = id; }
  // Loads the images of the identifier and follows the window and the group's hover.
  void setup();

  void setActiveState();
  void setInactiveState();
  void hoverIn();
  void hoverOut();
  bool activeState() const { return active_; }
  bool hoverState() const { return hover_; }
  bool pressedState() const { return pressed_; }
  // Which look shows: "active", "hover" or "inactive".
  QString look() const { return look_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void show(const QString& look);

  QString identifier_, look_;
  KImage activeImage_, hoverImage_, pressImage_, inactiveImage_;
  bool active_ = false, hover_ = false, pressed_ = false;
};

}  // namespace skylark
