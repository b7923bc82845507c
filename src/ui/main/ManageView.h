// The base of the program's sheets: a flipped view that builds its controls once in BasicLayout
// and closes the sheet or panel that holds it.
#pragma once

#include "ui/main/FlippedView.h"

namespace skylark {

class ManageView : public FlippedView {
 public:
  explicit ManageView(const QRectF& frame = QRectF()) : FlippedView(frame) {}
  virtual void BasicLayout() {}
  // Ends the sheet (or modal panel) of this view's window and orders it out; a second call, or
  // one with no window, does nothing.
  void HideSheetPanel();
};

}  // namespace skylark
