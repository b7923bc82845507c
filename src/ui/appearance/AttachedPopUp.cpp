// The attached pop-up window of the block-drawn and file drop buttons.
#include "ui/appearance/AttachedPopUp.h"

#include "platform/ui/KButton.h"

namespace skylark {

// Holds at most one pop-up window: each show that passes its checks replaces the last one with a
// fresh window from the stored block, and destruction detaches whatever is left.
AttachedPopUp::~AttachedPopUp() { destroy(); }

void AttachedPopUp::enable(const QString& text, ConfigBlock block) {
  text_ = text;
  block_ = std::move(block);
}

std::unique_ptr<KAttachedWindow> AttachedPopUp::make(KButton& control) const {
  return block_ ? block_(control, text_) : nullptr;
}

void AttachedPopUp::show(KButton& control) {
  if (!control.isEnabled() || !block_) return;
  // Runs before the block is asked, so a block that returns none leaves no old window up.
  destroy();
  const QPointF centre = control.mapTo(control.window(), control.bounds().center().toPoint());
  window_ = make(control);
  if (!window_) return;
  window_->setPoint(centre, KAttachedWindow::Side::below);
  window_->attach();
}

void AttachedPopUp::destroy() {
  if (!window_) return;
  window_->detach();
  window_.reset();
}

}  // namespace skylark
