// Two transitions that replace one window by another as if a card were turned over about its
// vertical axis. The perspective flip announces its end with "flipped_window" on every path: a
// flip that cannot run (a hidden window, no container, a window gone mid-turn, a second flip)
// still posts it, so an observer never waits for a turn that will not come.
#pragma once

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include <memory>

namespace skylark {

class DispatchTimer;
class KWindow;

inline const QString kFlippedWindowNotification = QStringLiteral("flipped_window");

namespace flip {

// The corners of the turning picture in picture coordinates (origin at the bottom left, y up),
// for a picture of `size` at eased time t (0 to 1), direction +1 forward or −1 backward; `back`
// is true once the final window's picture shows (t above 0.5).
struct Corners {
  QPointF topLeft, topRight, bottomLeft, bottomRight;
  bool back = false;
};
Corners perspectiveCorners(QSizeF size, double t, double direction);
// The projective map from the picture (top-left origin) onto those corners, top-left origin too.
QTransform pictureTransform(QSizeF size, const Corners& corners);

// The layer flip's length: doubled with Shift, eight times with Shift and Control.
double layerFlipDuration(double requested, Qt::KeyboardModifiers modifiers);
// A picture of `size` turned by angle (radians) about its vertical centre line, seen with the
// perspective −1/850, as a map from the picture onto the plane (centre unmoved).
QTransform layerTransform(QSizeF size, double angle);

// Margins of the container around the turning window.
constexpr double kMarginX = 64, kMarginY = 256;
constexpr double kDuration = 0.75;

}  // namespace flip

// The shared container of the perspective flip: a frameless, transparent window around the
// window being turned, drawing one frame per step.
class WindowFlipper : public QWidget {
 public:
  static WindowFlipper& shared();

  // Gives `to` the frame of `from` and turns from one to the other; returns at once.
  void flippingToShowWindow(KWindow* from, KWindow* to, bool forward);
  // The layer flip: `to` centred on `from`, both turned together.
  void flipToWindow(KWindow* from, KWindow* to, double duration, bool shadowed);

  bool isFlipping() const { return running_; }
  // Eased time of the running turn, 0 to 1.
  double value() const;
  double animationFrameTime() const { return frameTime_; }
  // The area the turning picture is drawn into (its origin the container's margins).
  QRectF originalFrame() const { return originalFrame_; }

  // One perspective frame drawn into a painter over the container's bounds; the pictures are
  // the two windows' at their size. Used by paintEvent, the goldens and the benchmark.
  struct Pictures {
    QImage initial, final;
    QImage shadow;  // the card's blurred shadow at a quarter of the size, margin kShadowMargin
  };
  static constexpr double kShadowMargin = 72;
  // The perspective flip's shadow: blur 45 at 0.8; the layer flip's: blur 14 at 0.4.
  static Pictures picturesFor(QImage initial, QImage final, double blurRadius = 45, double alpha = 0.8);
  static void drawPerspectiveFrame(QPainter& p, const Pictures& pictures, QPointF origin, double t, double direction);
  static void drawLayerFrame(QPainter& p, const Pictures& pictures, QPointF origin, double t, bool shadowed);

  // Ends a running turn at once (the end state, the notification); nothing when none runs.
  void finish();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WindowFlipper();
  void start(KWindow* from, KWindow* to, double direction, bool layer, double duration, bool shadowed);
  void tick();
  static void place(KWindow* from, KWindow* to, bool layer);
  static void skip(KWindow* from, KWindow* to, bool layer);

  QPointer<KWindow> initialWindow_, finalWindow_;
  Pictures pictures_;
  QRectF originalFrame_{flip::kMarginX, flip::kMarginY, 384, 256};
  double direction_ = 1;
  bool layer_ = false, shadowed_ = false, running_ = false;
  double duration_ = flip::kDuration;
  double startProgress_ = 0;
  double startTime_ = 0;
  double frameTime_ = 0;
  std::shared_ptr<DispatchTimer> timer_;
};

}  // namespace skylark
