// An overlay scroller: it draws only its knob, a thin dark bar with rounded ends floating over
// the content, shown with every change of its value or pointer movement over it and faded out
// when that stops. The knob may be dragged.
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/ui/KView.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace skylark {

class KTrackingArea;

class KScroller : public KView {
  Q_OBJECT
  Q_PROPERTY(double knobAlpha READ knobAlpha WRITE setKnobAlpha)

 public:
  enum class ControlSize { Regular, Small };
  // The thickness a scroll view gives a scroller of this size.
  static double scrollerWidth(ControlSize size);
  // The knob stays fully shown this long after the last activity, then fades over kFadeSeconds.
  static constexpr double kShowSeconds = 0.5;
  static constexpr double kFadeSeconds = 0.25;
  static constexpr double kMinimumKnobLength = 18;

  explicit KScroller(const QRectF& frame = QRectF(), ControlSize size = ControlSize::Small);
  ~KScroller() override;

  ControlSize controlSize() const { return size_; }
  // Taller than wide: vertical. A square scroller counts as horizontal.
  bool isVertical() const { return frame().height() > frame().width(); }

  // 0 at the top (left), 1 at the bottom (right). A change shows the knob.
  double floatValue() const { return value_; }
  virtual void setFloatValue(double value);
  // The share of the document in view, 0 to 1.
  double knobProportion() const { return proportion_; }
  void setKnobProportion(double proportion);
  // The knob's rectangle in bounds coordinates, along the whole length of the scroller.
  virtual QRectF knobRect() const;

  // Shows the knob at once and starts the fade timer again.
  void flashScroller();
  // 1 fully shown, 0 faded out; the knob is drawn with this alpha.
  double knobAlpha() const { return knobAlpha_; }
  void setKnobAlpha(double alpha);

  // Called while the pointer drags the knob, with the new value.
  void setDragHandler(std::function<void(double value)> handler) { onDrag_ = std::move(handler); }

 protected:
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  // Fills the knob rectangle, rounded, in black at half the knob alpha.
  virtual void drawKnob(KCanvas& canvas);
  // Pointer over the scroller: entering holds the knob shown, leaving lets it fade.
  virtual void mouseEntered();
  virtual void mouseExited();
  virtual void mouseMovedInside(QPointF location);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void scheduleFade();
  void armFade(Clock::Duration wait);
  void fadeDue();
  void cancelFade();
  void updateKnobArea(const QRectF& oldKnob);
  double valueAt(QPointF location) const;

  ControlSize size_;
  double value_ = 0;
  double proportion_ = 1;
  double knobAlpha_ = 0;
  bool pointerInside_ = false;
  bool dragging_ = false;
  double dragGrip_ = 0;  // where along the knob the drag took it
  std::uint64_t fadeTimer_ = 0;
  Clock::Duration lastActivity_{};
  KTrackingArea* tracking_ = nullptr;
  std::function<void(double)> onDrag_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace skylark
