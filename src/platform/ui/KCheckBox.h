// A check box: a button of the switch type with on, off and mixed states. A click flips it and
// sends the action; a state set by code sends nothing.
#pragma once

#include "platform/ui/KButton.h"

namespace skylark {

class KCheckBox : public KButton {
 public:
  explicit KCheckBox(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  void drawCell(KCanvas& canvas, const QRectF& frame) override;
};

}  // namespace skylark
