// Scroll-wheel and trackpad input as scroll views read it: the gesture phase, deltas in points,
// the direction setting and whether the device measures precisely; a pinch as a magnification.
#pragma once

#include "platform/foundation/Clock.h"

#include <QPointF>
#include <QtCore/qnamespace.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QNativeGestureEvent;
class QWheelEvent;

namespace skylark {

struct KWheelEvent {
  // Began, Changed and Ended follow the fingers on a trackpad; Momentum events keep coming after
  // the fingers lifted; None is a classic wheel notch (or a device that tells nothing).
  enum class Phase { None, Began, Changed, Ended, Momentum };

  Phase phase = Phase::None;
  // Points. A positive y moves the content down, towards the top of the document (the bounds
  // origin gets smaller); a positive x moves it to the right. Pixel deltas when the device gives
  // them, else notches (angle delta / 120) × the line step.
  QPointF delta;
  // Notches of a classic wheel (angle delta / 120); 0 for precise devices.
  QPointF lines;
  bool invertedFromDevice = false;  // the user's natural scrolling direction is on
  bool precise = false;             // a trackpad or other device with pixel deltas
  // The phase was made up by the kit (X11 gives none): the Began on the first event after
  // silence, and the Ended that follows the last event (an event of its own, without deltas).
  bool synthetic = false;
  QPointF location;  // the pointer, in the receiving scroll view's coordinates
  Qt::KeyboardModifiers modifiers;

  bool hasPhase() const { return phase != Phase::None; }
  // A notch of a classic wheel: no phase and no precise deltas (the list scrolls twice as far).
  bool isLineBased() const { return phase == Phase::None && !precise; }

  // The event as the kit reads it; `lineStep` is the points of one notch.
  static KWheelEvent fromQt(const QWheelEvent& event, double lineStep);
};

// A pinch (QNativeGestureEvent zoom, where the platform reports one).
struct KMagnifyEvent {
  double magnification = 0;  // the change since the last event: 0.1 is 10 % larger
  QPointF location;          // the pointer, in the receiving scroll view's coordinates
};

// The points one classic wheel notch scrolls: 20 at the desktop's usual three lines a notch, in
// proportion to the desktop's setting otherwise.
double kPlatformLineStep();

// Gives precise events without phases (most X11 trackpads) the phases of a gesture: the first
// event becomes Began, the events after it Changed, and 120 ms after the last one an Ended of its
// own is delivered; the next event begins again. When the main thread was too busy to deliver
// that Ended in time, an event after 150 ms of silence still ends the old gesture and begins a
// new one, and one after less continues it. Events that carry a phase or are line based pass
// unchanged (a gesture made up before them ends first). Times are the shared scheduler's clock; the Ended comes from a delayed block on the
// main queue, so it is never delivered after the owner destroyed the synthesizer.
class KWheelPhaseSynthesizer {
 public:
  using Deliver = std::function<void(KWheelEvent&)>;
  static constexpr Clock::Duration kBeganSilence = std::chrono::milliseconds(150);
  static constexpr Clock::Duration kEndedDelay = std::chrono::milliseconds(120);

  explicit KWheelPhaseSynthesizer(Deliver deliver);
  ~KWheelPhaseSynthesizer();
  KWheelPhaseSynthesizer(const KWheelPhaseSynthesizer&) = delete;
  KWheelPhaseSynthesizer& operator=(const KWheelPhaseSynthesizer&) = delete;

  // Delivers the event (and, first, an Ended still owed to a gesture that went silent).
  void handle(KWheelEvent event);
  bool inGesture() const { return open_; }

 private:
  void armEnded();
  void endedDue();
  void deliverEnded();

  Deliver deliver_;
  bool open_ = false;
  Clock::Duration last_{};
  KWheelEvent lastEvent_;
  std::uint64_t timer_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace skylark
