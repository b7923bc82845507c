// Wheel events as the kit reads them, and the phases made up for devices that give none.
#include "platform/ui/KWheelEvent.h"

#include "platform/ui/KScheduler.h"

#include <QGuiApplication>
#include <QInputDevice>
#include <QPointingDevice>
#include <QStyleHints>
#include <QWheelEvent>

namespace skylark {

double kPlatformLineStep() {
  const int lines = QGuiApplication::styleHints() ? QGuiApplication::styleHints()->wheelScrollLines() : 3;
  return 20.0 * (lines > 0 ? lines : 3) / 3.0;
}

KWheelEvent KWheelEvent::fromQt(const QWheelEvent& event, double lineStep) {
  KWheelEvent k;
  switch (event.phase()) {
    case Qt::NoScrollPhase: k.phase = Phase::None; break;
    case Qt::ScrollBegin: k.phase = Phase::Began; break;
    case Qt::ScrollUpdate: k.phase = Phase::Changed; break;
    case Qt::ScrollEnd: k.phase = Phase::Ended; break;
    case Qt::ScrollMomentum: k.phase = Phase::Momentum; break;
  }
  const QPoint pixels = event.pixelDelta();
  const QPointingDevice* device = event.pointingDevice();
  const bool touchpad = device && device->type() == QInputDevice::DeviceType::TouchPad;
  k.precise = !pixels.isNull() || touchpad || k.phase != Phase::None;
  if (!pixels.isNull()) {
    k.delta = QPointF(pixels);
  } else {
    const QPointF notches = QPointF(event.angleDelta()) / 120.0;
    k.delta = notches * lineStep;
    if (!k.precise) k.lines = notches;
  }
  k.invertedFromDevice = event.inverted();
  k.location = event.position();
  k.modifiers = event.modifiers();
  return k;
}

KWheelPhaseSynthesizer::KWheelPhaseSynthesizer(Deliver deliver) : deliver_(std::move(deliver)) {}

KWheelPhaseSynthesizer::~KWheelPhaseSynthesizer() {
  if (timer_) KScheduler::shared().cancel(timer_);
}

void KWheelPhaseSynthesizer::handle(KWheelEvent event) {
  if (event.hasPhase() || !event.precise) {
    // The device speaks for itself (or a wheel notch came): a gesture we opened is over.
    if (open_) deliverEnded();
    deliver_(event);
    return;
  }
  const Clock::Duration now = KScheduler::shared().now();
  // The main thread may have been too busy to run the ended timer: a long silence still ends the
  // gesture before a new one begins, a shorter one (under 150 ms) continues it.
  if (open_ && now - last_ >= kBeganSilence) deliverEnded();
  if (!open_) {
    open_ = true;
    event.phase = KWheelEvent::Phase::Began;
    event.synthetic = true;
  } else {
    event.phase = KWheelEvent::Phase::Changed;
  }
  last_ = now;
  lastEvent_ = event;
  armEnded();
  deliver_(event);
}

void KWheelPhaseSynthesizer::armEnded() {
  if (timer_) return;  // one timer, moved on when it fires early (cheaper than one per event)
  const Clock::Duration wait = last_ + kEndedDelay - KScheduler::shared().now();
  std::weak_ptr<int> alive = alive_;
  timer_ = KScheduler::shared().after(wait > Clock::Duration::zero() ? wait : Clock::Duration::zero(),
                                      KScheduler::mainQueue(), [this, alive] {
                                        if (alive.lock()) endedDue();
                                      });
}

void KWheelPhaseSynthesizer::endedDue() {
  timer_ = 0;
  if (!open_) return;
  if (KScheduler::shared().now() < last_ + kEndedDelay) {
    armEnded();
    return;
  }
  deliverEnded();
}

void KWheelPhaseSynthesizer::deliverEnded() {
  if (timer_) {
    KScheduler::shared().cancel(timer_);
    timer_ = 0;
  }
  open_ = false;
  KWheelEvent ended;
  ended.phase = KWheelEvent::Phase::Ended;
  ended.synthetic = true;
  ended.precise = true;
  ended.invertedFromDevice = lastEvent_.invertedFromDevice;
  ended.location = lastEvent_.location;
  ended.modifiers = lastEvent_.modifiers;
  deliver_(ended);
}

}  // namespace skylark
