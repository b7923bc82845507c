// The spinning activity indicator.
#include "ui/appearance/QuillProgressIndicator.h"

#include <QPointer>

#include <chrono>
#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KScheduler.h"

namespace skylark {

namespace {
// Sixty redraws a second while spinning.
constexpr auto kFrame = std::chrono::microseconds(16667);
}  // namespace

double QuillProgressIndicator::degreesPerTurn() {
  // fmod keeps the sign of the dividend, so the turn stays negative and its direction survives.
  return std::fmod(kRadiansPerTurn, 2 * M_PI) * 180.0 / M_PI;
}

QuillProgressIndicator::QuillProgressIndicator(const QRectF& frame, QWidget* parent)
    : QuillProgressIndicator(frame, KImageRegistry::shared().imageNamed(QStringLiteral("refresh")), parent) {}

QuillProgressIndicator::QuillProgressIndicator(const QRectF& frame, const KImage& image, QWidget* parent)
    : KView(frame, parent), img_(image) {
  // Clicks reach whatever lies beneath the indicator.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QuillProgressIndicator::~QuillProgressIndicator() {
  // Destroyed on the main thread: stop at once rather than through the queue.
  stopOnMain(true);
}

void QuillProgressIndicator::start() {
  // The weak pointer lets the task find out that the indicator was destroyed before it ran.
  KScheduler::shared().dispatchMain([self = QPointer<QuillProgressIndicator>(this)] {
    if (self) self->startOnMain();
  });
}

void QuillProgressIndicator::stop(bool hide) {
  KScheduler::shared().dispatchMainWait([self = QPointer<QuillProgressIndicator>(this), hide] {
    if (self) self->stopOnMain(hide);
  });
}

void QuillProgressIndicator::startOnMain() {
  // A second start must not reset started_, or the image would jump back to its first angle.
  if (running_) return;
  running_ = true;
  setHidden(false);
  started_ = KScheduler::shared().now();
  timer_ = KScheduler::shared().startTimer(kFrame, KScheduler::mainQueue(),
                                           [self = QPointer<QuillProgressIndicator>(this)] {
                                             if (self) self->update();
                                           });
}

void QuillProgressIndicator::stopOnMain(bool hide) {
  // Since a stopped indicator ignores this call, stop(true) after stop(false) does not hide it.
  if (!running_) return;
  running_ = false;
  if (timer_) timer_->cancel();
  timer_.reset();
  setHidden(hide);
  // rotation() is 0 once running_ is false, so this redraw sets an indicator left visible upright
  // again.
  update();
}

double QuillProgressIndicator::rotation() const {
  if (!running_) return 0;
  const double seconds = std::chrono::duration<double>(KScheduler::shared().now() - started_).count();
  // The angle comes from the clock, not from counting ticks, so late redraws do not slow the spin.
  // After 0.3 s it is about −51.2°; after 3 s, five turns make −511.6°, reduced to −151.6°.
  return std::fmod(degreesPerTurn() * seconds / kTurnSeconds, 360.0);
}

void QuillProgressIndicator::drawRect(KCanvas& canvas, const QRectF&) {
  if (img_.isNull()) return;
  const QRectF b = bounds();
  canvas.save();
  // Moving the origin to the centre before the turn and back after it makes the image spin in
  // place instead of swinging round the corner.
  canvas.translate(b.center().x(), b.center().y());
  // A negative angle turns clockwise on screen: the view is flipped, so turn the other way.
  canvas.concat(QTransform().rotate(-rotation()));
  canvas.translate(-b.center().x(), -b.center().y());
  canvas.drawImage(img_, b, QRectF(), KCompositing::sourceOver, 1, true);
  canvas.restore();
}

}  // namespace skylark
