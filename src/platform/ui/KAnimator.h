// View animations: groups with a duration and a timing curve, animator proxies for a view's frame,
// origin, alpha, a clip view's bounds origin and any numeric property, and completions that run
// exactly once however an animation ends (finished, replaced, or its view destroyed).
#pragma once

#include "platform/foundation/Clock.h"

#include <QByteArray>
#include <QEasingCurve>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QWidget;

namespace skylark {

// How progress maps to the animated value: linear, the three standard eases, or a cubic curve
// from (0, 0) to (1, 1) through the control points c1 and c2.
class KTiming {
 public:
  static KTiming linear();
  static KTiming easeIn();     // (0.42, 0) (1, 1)
  static KTiming easeOut();    // (0, 0) (0.58, 1)
  static KTiming easeInOut();  // (0.42, 0) (0.58, 1)
  static KTiming cubic(double c1x, double c1y, double c2x, double c2y);

  // t from 0 to 1 (clamped); 0 and 1 map onto themselves.
  double valueAt(double t) const;
  const QEasingCurve& curve() const { return curve_; }

 private:
  explicit KTiming(QEasingCurve curve) : curve_(std::move(curve)) {}
  QEasingCurve curve_;
};

// What a view offers the animator when it is more than a plain QWidget (fractional frames, its own
// alpha, a clip view's bounds origin). A plain QWidget is animated through its geometry, an opacity
// effect, and for a scroll area its scroll bars.
class KAnimatable {
 public:
  virtual ~KAnimatable() = default;
  virtual QRectF animatableFrame() const = 0;
  virtual void setAnimatableFrame(const QRectF& frame) = 0;
  virtual double animatableAlpha() const = 0;
  virtual void setAnimatableAlpha(double alpha) = 0;
  virtual QPointF animatableBoundsOrigin() const { return {}; }
  virtual void setAnimatableBoundsOrigin(const QPointF&) {}
};

class KAnimator;

// The settings of the group being built, inside runAnimationGroup's changes block.
class KAnimationContext {
 public:
  void setDuration(double seconds) { duration_ = seconds; }
  double duration() const { return duration_; }
  void setTiming(KTiming timing) { timing_ = std::make_shared<KTiming>(std::move(timing)); }
  const KTiming& timing() const { return *timing_; }

 private:
  friend class KAnimator;
  double duration_ = 0.25;
  std::shared_ptr<const KTiming> timing_;
};

// animator(view).setFrame(r): animates when called inside a group or as an implicit animation
// (the default 0.25 s, ease in and out); with a duration of 0 it sets the value at once.
class KAnimatorProxy {
 public:
  void setFrame(const QRectF& frame);
  void setFrameOrigin(const QPointF& origin);
  void setAlphaValue(double alpha);
  void setBoundsOrigin(const QPointF& origin);  // a clip view's (a scroll area's) scroll position
  void setValue(const QByteArray& property, double value);  // any numeric Qt property

 private:
  friend class KAnimator;
  KAnimatorProxy(KAnimator& animator, QObject* target) : animator_(animator), target_(target) {}
  KAnimator& animator_;
  QObject* target_;
};

class KAnimator {
 public:
  using Completion = std::function<void()>;
  static constexpr double kDefaultDuration = 0.25;

  // The main thread's animator, timed by the shared scheduler's clock.
  static KAnimator& shared();
  KAnimator();
  ~KAnimator();  // ends every animation where it stands and runs the completions left
  KAnimator(const KAnimator&) = delete;
  KAnimator& operator=(const KAnimator&) = delete;

  // Runs `changes` with a fresh context (0.25 s, ease in and out unless it says otherwise); every
  // proxy change made inside joins the group. The completion runs once, on the main thread, when
  // the last of the group's animations has ended for whatever reason; at once after `changes`
  // when it started none. Groups nest: an inner group has its own settings and completion.
  void runAnimationGroup(const std::function<void(KAnimationContext&)>& changes, Completion completion = {});

  KAnimatorProxy animator(QObject* target) { return KAnimatorProxy(*this, target); }

  bool isAnimating(const QObject* target) const;
  std::size_t runningCount() const { return running_.size(); }
  // Brings every running animation to the clock's present and ends those that are due. The frame
  // source calls it; tests and benchmarks may call it directly.
  void tick();

  // The current value of a numeric or frame property as the animator reads it (for tests).
  static QRectF frameOf(QObject* target);
  static double alphaOf(QObject* target);
  static QPointF boundsOriginOf(QObject* target);

 private:
  friend class KAnimatorProxy;
  enum class Kind { Frame, FrameOrigin, Alpha, BoundsOrigin, Property };
  struct Group {
    int live = 0;
    bool open = true;  // its changes block is still running
    bool done = false;
    Completion completion;
  };
  struct Animation {
    QObject* target = nullptr;
    Kind kind = Kind::Frame;
    QByteArray property;
    std::array<double, 4> from{}, to{};
    Clock::Duration start{};
    Clock::Duration length{};
    std::shared_ptr<const KTiming> timing;
    std::shared_ptr<Group> group;
  };
  class Pulse;

  void change(QObject* target, Kind kind, const QByteArray& property, const std::array<double, 4>& to);
  static std::array<double, 4> read(QObject* target, Kind kind, const QByteArray& property);
  static void write(QObject* target, Kind kind, const QByteArray& property, const std::array<double, 4>& v);
  std::array<double, 4> valueNow(const Animation& a, Clock::Duration now) const;
  void ended(Animation& a);  // drops its group reference; queues the completion when it was the last
  void finishGroupIfDone(const std::shared_ptr<Group>& group);
  void watch(QObject* target);
  void unwatchIfIdle(QObject* target);
  void targetDestroyed(QObject* target);
  void flushCompletions();
  void updatePulse();

  std::vector<Animation> running_;
  struct Building {
    std::shared_ptr<Group> group;
    const KAnimationContext* context;
  };
  std::vector<Building> groups_;  // the stack of groups being built
  std::shared_ptr<const KTiming> implicitTiming_;
  std::vector<Completion> completions_;  // due, to run when the current operation ends
  int depth_ = 0;                        // nested animator operations
  std::unordered_map<const QObject*, QMetaObject::Connection> watched_;
  std::unique_ptr<Pulse> pulse_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for completions queued to run later
};

}  // namespace skylark
