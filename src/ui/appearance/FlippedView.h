// The base view of panes: top-left origin, resized with its superview in both directions, an
// optional drawing block and a refresh hook for views that show model data.
#pragma once

#include "platform/ui/KView.h"

namespace skylark {

class FlippedView : public KView {
 public:
  explicit FlippedView(const QRectF& frame = QRectF(), DrawingBlock block = nullptr) : KView(frame) {
    if (block) setDrawingBlock(std::move(block));
    setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  }
  // Views that show model data rebuild their content here; the base does nothing.
  virtual void Refresh() {}
};

}  // namespace skylark
