// The press-and-hold image button: a click sends its instant action on release; holding it for
// 0.4 s sends its ordinary action instead, which normally pops a menu under it (ShowMenu).
#pragma once

#include <QByteArray>

#include <cstdint>

#include "platform/ui/KButton.h"

namespace skylark {

class KMenu;

class MenuButton : public KButton {
 public:
  static constexpr double kHoldDelay = 0.4;  // seconds

  // Borderless, momentary change, the image scaled proportionally up or down.
  explicit MenuButton(const QRectF& frame, QWidget* parent = nullptr);
  ~MenuButton() override;

  QByteArray instantAction() const { return instantAction_; }
  void setInstantAction(const QByteArray& selector) { instantAction_ = selector; }
  // The resting and pressed images; taken from the image and alternate image at the first press
  // when not set.
  KImage im() const { return im_; }
  void setIm(const KImage& image) { im_ = image; }
  KImage imAlt() const { return imAlt_; }
  void setImAlt(const KImage& image) { imAlt_ = image; }
  bool isActive() const { return active_; }
  std::int64_t presses() const { return pressed_; }

  // A press, as the mouse makes one: nothing without a target and an action.
  void press();
  // The release: End, then the instant action.
  void release();
  // The press is over: the resting image comes back.
  void End();
  // Pops the menu up under the button; its closing ends the press.
  void ShowMenu(KMenu* menu);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QByteArray instantAction_;
  KImage im_, imAlt_;
  bool active_ = false;
  std::int64_t pressed_ = 0;
};

}  // namespace skylark
