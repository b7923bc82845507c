// The graphics state both canvases keep the same way: colours, compositing, shadow and the
// flipped flag, saved and restored as a stack.
#pragma once

#include <QColor>
#include <QTransform>

#include <optional>
#include <vector>

#include "platform/ui/KCanvas.h"

namespace skylark {

struct KCanvasState {
  QColor fill = QColor(0, 0, 0);  // black until set: some rows fill before choosing a colour
  QColor stroke = QColor(0, 0, 0);
  KCompositing op = KCompositing::sourceOver;
  std::optional<KShadow> shadow;
  bool flipped = true;
  QTransform ctm;  // user space to device pixels, where the canvas tracks it itself
};

class KCanvasStateStack {
 public:
  explicit KCanvasStateStack(bool flipped) { current.flipped = flipped; }
  void push() { saved_.push_back(current); }
  // False when there was nothing to restore (an unbalanced restore is ignored).
  bool pop() {
    if (saved_.empty()) return false;
    current = saved_.back();
    saved_.pop_back();
    return true;
  }
  KCanvasState current;

 private:
  std::vector<KCanvasState> saved_;
};

// The state half of a canvas, shared by the drawing and the recording canvas.
class KStatefulCanvas : public KCanvas {
 public:
  bool isFlipped() const override { return state_.current.flipped; }
  void setFlipped(bool flipped) override { state_.current.flipped = flipped; }
  void setFillColor(const QColor& c) override { state_.current.fill = c; }
  void setStrokeColor(const QColor& c) override { state_.current.stroke = c; }
  QColor fillColor() const override { return state_.current.fill; }
  void setCompositing(KCompositing op) override { state_.current.op = op; }
  KCompositing compositing() const override { return state_.current.op; }
  void setShadow(const std::optional<KShadow>& shadow) override { state_.current.shadow = shadow; }

 protected:
  explicit KStatefulCanvas(bool flipped) : state_(flipped) {}
  KCanvasStateStack state_;
};

}  // namespace skylark
