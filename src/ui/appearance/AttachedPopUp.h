// The pop-up window a button can show below itself while the pointer is over it: made by the
// owner's configuration block each time, attached under the button's centre, removed on leaving.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "platform/ui/KAttachedWindow.h"

namespace skylark {

class KButton;

class AttachedPopUp {
 public:
  // Makes the window for a control and a text, or none.
  using ConfigBlock = std::function<std::unique_ptr<KAttachedWindow>(KButton& control, const QString& text)>;

  ~AttachedPopUp();

  void enable(const QString& text, ConfigBlock block);
  // Removes the window shown now; the block stays, so the next entry shows one again.
  void disable() { destroy(); }

  // Only for an enabled control with a block: a new window from the block, attached below the
  // centre of the control's bounds (in its window's coordinates) and shown above that window.
  void show(KButton& control);
  // The block's window for the control, or none without a block.
  std::unique_ptr<KAttachedWindow> make(KButton& control) const;
  void destroy();

  KAttachedWindow* window() const { return window_.get(); }
  const QString& text() const { return text_; }
  bool hasBlock() const { return bool(block_); }

 private:
  QString text_;
  ConfigBlock block_;
  std::unique_ptr<KAttachedWindow> window_;
};

// The pop-up's operations on a button class: the block-drawn, pop-up and file drop buttons.
template <class Button>
class AttachedPopUpHost : public Button {
 public:
  using Button::Button;

  void EnableAttachedWindow(const QString& text, AttachedPopUp::ConfigBlock block) {
    popUp_.enable(text, std::move(block));
  }
  void DisableAttachedWindow() { popUp_.disable(); }
  void ShowAttached() { popUp_.show(*this); }
  void DestroyAttached() { popUp_.destroy(); }
  std::unique_ptr<KAttachedWindow> attachedTooltip() { return popUp_.make(*this); }
  KAttachedWindow* atooltipWindow() const { return popUp_.window(); }

 private:
  AttachedPopUp popUp_;
};

}  // namespace skylark
