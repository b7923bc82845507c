// The perspective flip projects each window's picture onto a turning card; the layer flip turns
// both pictures together with a perspective of −1/850. Pictures and the shadow are made once at
// the start; a frame only maps them through a projective transform.
#include "ui/appearance/WindowFlip.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <chrono>
#include <cmath>

#include "platform/foundation/DispatchTimer.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KModifiers.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/QPainterCanvas.h"

namespace skylark {

namespace flip {

// Replaces one window by another through a turn drawn in a container window. start() grabs both
// windows into pictures, orders `from` out and starts a timer; tick() asks for repaints until the
// time is up, paintEvent() turns value() into one frame, and finish() restores the final window.
// running_ gates all of these steps, so it is set only once the pictures exist. The geometry
// helpers hold no state and serve the two static frame painters.
Corners perspectiveCorners(QSizeF size, double t, double direction) {
  const double W = size.width() / 2, H = size.height() / 2, D = 5 * W;
  const double a = direction * M_PI * t;
  const double c = W * std::cos(a), s = W * std::sin(a);
  double xr = c, zr = D + s, xl = -c, zl = D - s;
  Corners k;
  // Past half way the edges have changed sides, so they are swapped to keep "right" on the
  // viewer's right and the final picture unmirrored. At exactly 0.5 the initial picture still
  // counts as showing.
  if (t > 0.5) {
    k.back = true;
    std::swap(xr, xl);
    std::swap(zr, zl);
  }
  // Each edge is scaled by D / z. With a size of 400 x 300, t = 0.5 and direction 1, D is 1000, zl
  // 800 and zr 1200: the left edge's top lies at 150 + 187.5 = 337.5 and the right edge's at 150 +
  // 125 = 275. As z stays between 4W and 6W, a picture with a width never divides by zero.
  k.topRight = {W + D * xr / zr, H + D * H / zr};
  k.topLeft = {W + D * xl / zl, H + D * H / zl};
  k.bottomRight = {W + D * xr / zr, H - D * H / zr};
  k.bottomLeft = {W + D * xl / zl, H - D * H / zl};
  return k;
}

QTransform pictureTransform(QSizeF size, const Corners& k) {
  const double h = size.height();
  // The corners count y upwards and the painter downwards, hence the mirroring. Both polygons must
  // list their points in the same order, because quadToQuad pairs them by index.
  auto down = [h](QPointF p) { return QPointF(p.x(), h - p.y()); };
  const QPolygonF from({QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), h), QPointF(0, h)});
  const QPolygonF to({down(k.topLeft), down(k.topRight), down(k.bottomRight), down(k.bottomLeft)});
  QTransform t;
  QTransform::quadToQuad(from, to, t);
  return t;
}

double layerFlipDuration(double requested, Qt::KeyboardModifiers modifiers) {
  double d = requested;
  // Control counts only together with Shift: 0.5 s becomes 1 s with Shift, 4 s with both, and
  // stays 0.5 s with Control alone.
  if (IsShiftKeyDown(modifiers)) {
    d *= 2;
    if (IsControlKeyDown(modifiers)) d *= 4;
  }
  return d;
}

QTransform layerTransform(QSizeF size, double angle) {
  constexpr double kEye = 850;
  const double cx = size.width() / 2, cy = size.height() / 2;
  auto project = [&](double x, double y) {
    const double px = (x - cx) * std::cos(angle), pz = (x - cx) * std::sin(angle);
    // A positive pz is nearer the eye and is enlarged. For a width of 400 turned by 30 degrees the
    // right edge has px = 173.2, pz = 100 and w = 0.882, so it lands 196.3 from the centre. The
    // map needs w above 0, that is, pz below 850.
    const double w = 1 - pz / kEye;
    return QPointF(cx + px / w, cy + (y - cy) / w);
  };
  const QPolygonF from({QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), size.height()),
                        QPointF(0, size.height())});
  const QPolygonF to({project(0, 0), project(size.width(), 0), project(size.width(), size.height()),
                      project(0, size.height())});
  QTransform t;
  QTransform::quadToQuad(from, to, t);
  return t;
}

}  // namespace flip

namespace {

// Images count device pixels while the geometry here is in points: 800 pixels at a ratio of 2 are
// 400 points.
QSizeF pointSize(const QImage& img) { return QSizeF(img.size()) / img.devicePixelRatio(); }

double seconds(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

// Draws a picture (and the shadow, offset downwards) through a map from its own points.
void drawMapped(QPainter& p, const QImage& picture, const QImage& shadow, const QTransform& map, QPointF origin,
                double shadowDrop) {
  const QSizeF size = pointSize(picture);
  // Taken before the shadow changes the painter's transform; computed later it would include the
  // shadow's own map.
  const QTransform base = map * QTransform::fromTranslate(origin.x(), origin.y()) * p.worldTransform();
  if (!shadow.isNull()) {
    // Read from left to right: enlarge the quarter-size shadow, move its margin outside the card,
    // turn it with the card, then place it. The drop is added after the turn, so it stays vertical
    // on screen at every angle.
    p.setTransform(QTransform::fromScale(4, 4) *
                   QTransform::fromTranslate(-WindowFlipper::kShadowMargin, -WindowFlipper::kShadowMargin) * map *
                   QTransform::fromTranslate(origin.x(), origin.y() + shadowDrop) * p.worldTransform());
    p.drawImage(QPointF(0, 0), shadow);
  }
  p.setTransform(base);
  p.drawImage(QRectF(QPointF(0, 0), size), picture);
}

}  // namespace

WindowFlipper::Pictures WindowFlipper::picturesFor(QImage initial, QImage final, double blurRadius, double alpha) {
  Pictures pics{std::move(initial), std::move(final), {}};
  const QSizeF size = pointSize(pics.initial);
  // A 400 x 300 card gives (400 + 144) / 4 = 136 by (300 + 144) / 4 = 111 pixels; rounding up
  // keeps the far margin whole.
  const QSize small(int(std::ceil((size.width() + 2 * kShadowMargin) / 4)),
                    int(std::ceil((size.height() + 2 * kShadowMargin) / 4)));
  pics.shadow = QImage(small, QImage::Format_ARGB32_Premultiplied);
  pics.shadow.fill(Qt::transparent);
  QPainterCanvas c(pics.shadow);
  const QColor colour(0, 0, 0, int(std::lround(alpha * 255)));
  // The card itself is drawn far outside the image and only its shadow is moved in, so the
  // shadow has no solid core of its own where the card does not cover it.
  constexpr double kAway = 4096;
  // Offset, blur and rectangle are all in quarter-size units, so a blur of 45 becomes 11.25. The
  // offset cancels the kAway added to the rectangle below, which puts the shadow's edge at 72 / 4
  // = 18.
  c.setShadow(KShadow{QPointF(-kAway, 0), blurRadius / 4, colour});
  c.setFillColor(colour);
  c.fillRect(QRectF(kShadowMargin / 4 + kAway, kShadowMargin / 4, size.width() / 4, size.height() / 4));
  return pics;
}

void WindowFlipper::drawPerspectiveFrame(QPainter& p, const Pictures& pics, QPointF origin, double t, double direction) {
  const flip::Corners k = flip::perspectiveCorners(pointSize(pics.initial), t, direction);
  const QImage& picture = k.back ? pics.final : pics.initial;
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The corners come from the initial picture's size but the map from the size of the picture
  // shown, so a final picture of another size is stretched onto the same card.
  drawMapped(p, picture, pics.shadow, flip::pictureTransform(pointSize(picture), k), origin, 20);
  p.restore();
}

void WindowFlipper::drawLayerFrame(QPainter& p, const Pictures& pics, QPointF centre, double t, bool shadowed) {
  const double angle = M_PI * t;
  const bool back = angle > M_PI / 2;
  const QImage& picture = back ? pics.final : pics.initial;
  // Each picture keeps its own size and is placed by its centre, so two windows of different sizes
  // turn about the same point. At t = 0.75 the final picture is drawn at 135 - 180 = -45 degrees.
  const QSizeF size = pointSize(picture);
  // The to layer starts turned by pi; its front faces the viewer once the turn passes half way.
  const QTransform map = flip::layerTransform(size, back ? angle - M_PI : angle);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  drawMapped(p, picture, shadowed ? pics.shadow : QImage(), map,
             centre - QPointF(size.width() / 2, size.height() / 2), 22.5);
  p.restore();
}

WindowFlipper& WindowFlipper::shared() {
  static WindowFlipper* flipper = new WindowFlipper;  // kept until quit
  return *flipper;
}

WindowFlipper::WindowFlipper() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The final window is made key before the container is shown, and showing the container must not
  // take activation from it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_NoSystemBackground);
  // The default originalFrame_ of 384 x 256 plus the margins on both sides: 384 + 128 and 256 +
  // 512.
  resize(512, 768);
}

double WindowFlipper::value() const {
  if (!running_) return 0;
  // Progress is linear until the easing is applied: a start of 0.1 and 0.3 s of a 0.75 s turn give
  // 0.1 + 0.4 = 0.5. start() keeps duration_ at 0.01 or more, so the division holds.
  const double p = std::clamp(startProgress_ + (seconds(KScheduler::shared().now()) - startTime_) / duration_, 0.0, 1.0);
  return KTiming::easeInOut().valueAt(p);
}

// The layer flip only shares the centre and leaves `to` its size; the perspective flip gives it
// the whole frame.
void WindowFlipper::place(KWindow* from, KWindow* to, bool layer) {
  // Again once shown: a window manager may have moved a window it had not shown before.
  if (!from || !to || from == to) return;
  if (layer)
    to->setMidpoint(from->midpoint());
  else
    to->setFrame(from->frame(), false);
}

void WindowFlipper::skip(KWindow* from, KWindow* to, bool layer) {
  if (to) {
    to->setWindowOpacity(1);
    to->makeKeyAndOrderFront();
    if (from && from->isVisible()) place(from, to, layer);
  }
  // When both are the same window it has just been brought to the front and must stay there.
  if (from && from != to) from->orderOut();
  if (!layer) KNotificationCenter::defaultCenter().post(kFlippedWindowNotification);
}

void WindowFlipper::flippingToShowWindow(KWindow* from, KWindow* to, bool forward) {
  if (from && to) to->setFrame(from->frame(), false);
  start(from, to, forward ? 1 : -1, false, flip::kDuration, false);
}

void WindowFlipper::flipToWindow(KWindow* from, KWindow* to, double duration, bool shadowed) {
  if (from && to) to->setMidpoint(from->midpoint());
  // The modifier keys are read once, at the call; pressing them during the turn changes nothing.
  start(from, to, 1, true, flip::layerFlipDuration(duration, currentModifiers()), shadowed);
}

void WindowFlipper::start(KWindow* from, KWindow* to, double direction, bool layer, double duration, bool shadowed) {
  finish();  // one turn at a time: a running one ends (and is announced) first
  // Nothing to turn from, or a desktop that cannot place the container: the windows change
  // places at once.
  if (!from || !to || from == to || !from->isVisible() || QGuiApplication::platformName().startsWith(u"wayland")) {
    skip(from, to, layer);
    return;
  }
  initialWindow_ = from;
  finalWindow_ = to;
  direction_ = direction;
  layer_ = layer;
  shadowed_ = shadowed;
  duration_ = std::max(duration, 0.01);
  const QRectF frame = from->frame();
  if (layer) {
    // The container covers both windows plus 100 points on each side, and originalFrame_ is `from`
    // in the container's own coordinates. A frame at (300, 200) in a union that starts at (150,
    // 100) after widening is kept at (150, 100).
    const QRectF united = frame.united(to->frame()).adjusted(-100, -100, 100, 100);
    setGeometry(united.toAlignedRect());
    originalFrame_ = QRectF(frame.topLeft() - united.topLeft(), frame.size());
  } else {
    originalFrame_.setSize(frame.size());
    // The near edge grows to 5/4 of its height at mid-turn: a 300-point card reaches 37.5 points
    // beyond its frame at each end, which the vertical margin has to hold along with the shadow.
    setGeometry(frame.adjusted(-flip::kMarginX, -flip::kMarginY, flip::kMarginX, flip::kMarginY).toAlignedRect());
  }
  const QImage initial = from->grab().toImage();
  const double remembered = frameTime_;
  // Opacity 0 keeps the window unseen while it is ordered front, placed and grabbed; finish() sets
  // it back to 1.
  to->setWindowOpacity(0);
  to->makeKeyAndOrderFront();
  place(from, to, layer);
  pictures_ = layer ? picturesFor(initial, to->grab().toImage(), 14, 0.4) : picturesFor(initial, to->grab().toImage());
  // The container is shown before `from` is ordered out, so the card takes over from a window that
  // is still there.
  show();
  to->raise();
  from->orderOut();
  running_ = true;
  // The clock starts after the grabs, so the time they take is not lost from the turn.
  startTime_ = seconds(KScheduler::shared().now());
  // A perspective flip starts ahead by the cost of painting. paintEvent() leaves frameTime_ alone
  // while running_ is false, so both terms hold the last turn's value: 0.015 s gives 0.03 / 0.75 =
  // 0.04. The cap keeps the first half of the progress as the latest start.
  startProgress_ = layer ? 0 : std::min(0.5, (remembered + frameTime_) / flip::kDuration);
  timer_ = KScheduler::shared().startTimer(std::chrono::milliseconds(16), KScheduler::mainQueue(), [this] { tick(); });
  update();
}

void WindowFlipper::tick() {
  if (!running_) return;
  const double p = startProgress_ + (seconds(KScheduler::shared().now()) - startTime_) / duration_;
  // The QPointers become null when a window is destroyed in mid-turn, which ends the turn early
  // through the same path.
  if (p >= 1 || !initialWindow_ || !finalWindow_) {
    finish();
    return;
  }
  // The last hundredth is not repainted; the picture stands until the tick that reaches 1.
  if (p < 0.99) update();
}

void WindowFlipper::finish() {
  if (!running_) return;
  // Cleared first, so that a call back into finish() from the steps below returns at once.
  running_ = false;
  if (timer_) timer_->cancel();
  timer_.reset();
  hide();
  KWindow* to = finalWindow_;
  const bool layer = layer_;
  if (to) {
    to->setWindowOpacity(1);
    if (layer) to->makeKeyAndOrderFront();
    to->update();
  }
  // The state is emptied before the notification goes out, so an observer that starts the next
  // turn from it does not have its new windows and pictures wiped here.
  initialWindow_ = nullptr;
  finalWindow_ = nullptr;
  pictures_ = {};
  if (!layer) KNotificationCenter::defaultCenter().post(kFlippedWindowNotification);
}

void WindowFlipper::paintEvent(QPaintEvent*) {
  if (!running_) return;
  const auto began = std::chrono::steady_clock::now();
  QPainter p(this);
  // Source mode replaces the pixels; filling with transparent in SourceOver would leave the
  // previous frame in place.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (layer_)
    drawLayerFrame(p, pictures_, originalFrame_.center(), value(), shadowed_);
  else
    drawPerspectiveFrame(p, pictures_, originalFrame_.topLeft(), value(), direction_);
  frameTime_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace skylark
