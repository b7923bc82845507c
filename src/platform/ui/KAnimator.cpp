// One list of running animations, brought up to the scheduler clock's present on every frame of a
// single Qt animation (so a test animation driver steps them all with the manual clock).
#include "platform/ui/KAnimator.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KView.h"

#include <QAbstractAnimation>
#include <QAbstractScrollArea>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QScrollBar>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace skylark {

// ---- timing

KTiming KTiming::linear() { return KTiming(QEasingCurve(QEasingCurve::Linear)); }
KTiming KTiming::easeIn() { return cubic(0.42, 0.0, 1.0, 1.0); }
KTiming KTiming::easeOut() { return cubic(0.0, 0.0, 0.58, 1.0); }
KTiming KTiming::easeInOut() { return cubic(0.42, 0.0, 0.58, 1.0); }

// The spline starts at (0, 0) by itself, so only the two control points and the end point (1, 1)
// are given.
KTiming KTiming::cubic(double c1x, double c1y, double c2x, double c2y) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(c1x, c1y), QPointF(c2x, c2y), QPointF(1.0, 1.0));
  return KTiming(std::move(curve));
}

// A tick that comes after the end gets 1 here instead of an extrapolated value. Between the ends,
// a cubic with control points outside 0 to 1 may still overshoot.
double KTiming::valueAt(double t) const {
  if (t <= 0.0) return 0.0;
  if (t >= 1.0) return 1.0;
  return curve_.valueForProgress(t);
}

// ---- frame source

class KAnimator::Pulse final : public QAbstractAnimation {
 public:
  explicit Pulse(KAnimator& animator) : animator_(animator) {}
  // A duration of -1 means undefined to Qt: the pulse runs until updatePulse stops it.
  int duration() const override { return -1; }

 protected:
  // Qt's own time is ignored; it only sets the rhythm, and tick reads the scheduler's clock.
  void updateCurrentTime(int) override { animator_.tick(); }

 private:
  KAnimator& animator_;
};

// ---- proxies

void KAnimatorProxy::setFrame(const QRectF& f) {
  animator_.change(target_, KAnimator::Kind::Frame, {}, {f.x(), f.y(), f.width(), f.height()});
}

void KAnimatorProxy::setFrameOrigin(const QPointF& p) {
  // Slots a kind does not use are zero here and in read, so comparing whole arrays in change
  // compares only the meaningful values.
  animator_.change(target_, KAnimator::Kind::FrameOrigin, {}, {p.x(), p.y(), 0, 0});
}

void KAnimatorProxy::setAlphaValue(double alpha) {
  animator_.change(target_, KAnimator::Kind::Alpha, {}, {alpha, 0, 0, 0});
}

void KAnimatorProxy::setBoundsOrigin(const QPointF& p) {
  animator_.change(target_, KAnimator::Kind::BoundsOrigin, {}, {p.x(), p.y(), 0, 0});
}

void KAnimatorProxy::setValue(const QByteArray& property, double value) {
  animator_.change(target_, KAnimator::Kind::Property, property, {value, 0, 0, 0});
}

// ---- reading and writing values

namespace {

KAnimatable* animatable(QObject* target) { return dynamic_cast<KAnimatable*>(target); }

QGraphicsOpacityEffect* opacityEffect(QWidget* w, bool create) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  // A widget holds one graphics effect, and setting another deletes the first. An effect of a
  // different type is therefore left in place and null returned, which sends alpha to the dynamic
  // property instead.
  if (!effect && create && !w->graphicsEffect()) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  return effect;
}

const char* const kAlphaProperty = "alphaValue";

}  // namespace

QRectF KAnimator::frameOf(QObject* target) {
  if (auto* a = animatable(target)) return a->animatableFrame();
  // A view's frame is its own (fractional, in its superview's coordinates), not its widget's geometry.
  if (auto* v = dynamic_cast<KView*>(target)) return v->frame();
  if (auto* w = qobject_cast<QWidget*>(target)) return QRectF(w->geometry());
  return {};
}

double KAnimator::alphaOf(QObject* target) {
  if (auto* a = animatable(target)) return a->animatableAlpha();
  if (auto* w = qobject_cast<QWidget*>(target)) {
    if (auto* effect = opacityEffect(w, false)) return effect->opacity();
    // No effect at all means fully opaque. With a foreign effect, control falls through to the
    // property that write stores for that case.
    if (!w->graphicsEffect()) return 1.0;
  }
  const QVariant v = target->property(kAlphaProperty);
  return v.isValid() ? v.toDouble() : 1.0;
}

QPointF KAnimator::boundsOriginOf(QObject* target) {
  if (auto* a = animatable(target)) return a->animatableBoundsOrigin();
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
    return QPointF(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
  return {};
}

std::array<double, 4> KAnimator::read(QObject* target, Kind kind, const QByteArray& property) {
  switch (kind) {
    case Kind::Frame: {
      const QRectF f = frameOf(target);
      return {f.x(), f.y(), f.width(), f.height()};
    }
    case Kind::FrameOrigin: {
      const QRectF f = frameOf(target);
      return {f.x(), f.y(), 0, 0};
    }
    case Kind::Alpha:
      return {alphaOf(target), 0, 0, 0};
    case Kind::BoundsOrigin: {
      const QPointF p = boundsOriginOf(target);
      return {p.x(), p.y(), 0, 0};
    }
    case Kind::Property:
      return {target->property(property.constData()).toDouble(), 0, 0, 0};
  }
  return {};
}

void KAnimator::write(QObject* target, Kind kind, const QByteArray& property, const std::array<double, 4>& v) {
  KAnimatable* a = animatable(target);
  // The order of preference is KAnimatable, then KView, then plain widget; the later pointers stay
  // null when the first applies, so only one route writes the value.
  auto* view = a ? nullptr : dynamic_cast<KView*>(target);
  auto* w = a ? nullptr : qobject_cast<QWidget*>(target);
  switch (kind) {
    case Kind::Frame:
      if (a) {
        a->setAnimatableFrame(QRectF(v[0], v[1], v[2], v[3]));
      } else if (view) {
        view->setFrame(QRectF(v[0], v[1], v[2], v[3]));
      } else if (w) {
        // Widget geometry is whole pixels. The clamp matters for curves that overshoot: a width
        // going from 100 to 0 at eased progress 1.1 would be -10.
        w->setGeometry(qRound(v[0]), qRound(v[1]), std::max(0, qRound(v[2])), std::max(0, qRound(v[3])));
      }
      break;
    case Kind::FrameOrigin:
      if (a) {
        // There is no setter for the origin alone, so the current frame is read at each write and
        // moved, which keeps whatever size it has by then.
        QRectF f = a->animatableFrame();
        f.moveTo(v[0], v[1]);
        a->setAnimatableFrame(f);
      } else if (view) {
        view->setFrameOrigin(QPointF(v[0], v[1]));
      } else if (w) {
        w->move(qRound(v[0]), qRound(v[1]));
      }
      break;
    case Kind::Alpha:
      if (a) {
        a->setAnimatableAlpha(v[0]);
      } else if (auto* effect = w ? opacityEffect(w, true) : nullptr) {
        effect->setOpacity(v[0]);
      } else {
        target->setProperty(kAlphaProperty, v[0]);
      }
      break;
    case Kind::BoundsOrigin:
      if (a) {
        a->setAnimatableBoundsOrigin(QPointF(v[0], v[1]));
      } else if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) {
        area->horizontalScrollBar()->setValue(qRound(v[0]));
        area->verticalScrollBar()->setValue(qRound(v[1]));
      }
      break;
    case Kind::Property:
      target->setProperty(property.constData(), v[0]);
      break;
  }
}

// ---- the animator

KAnimator& KAnimator::shared() {
  static auto* animator = new KAnimator;  // never destroyed: views may go during exit
  return *animator;
}

KAnimator::KAnimator()
    : implicitTiming_(std::make_shared<KTiming>(KTiming::easeInOut())), pulse_(std::make_unique<Pulse>(*this)) {}

KAnimator::~KAnimator() {
  // Watches go first, so that a target destroyed later cannot call into a dead animator. The
  // animations then end without a final write, and the completions this queues run last.
  for (auto& [target, connection] : watched_) QObject::disconnect(connection);
  watched_.clear();
  for (Animation& a : running_) ended(a);
  running_.clear();
  pulse_->stop();
  flushCompletions();
}

void KAnimator::runAnimationGroup(const std::function<void(KAnimationContext&)>& changes, Completion completion) {
  auto group = std::make_shared<Group>();
  group->completion = std::move(completion);
  KAnimationContext context;
  context.timing_ = implicitTiming_;
  groups_.push_back(Building{group, &context});
  // While depth_ is above zero, due completions wait, so none runs in the middle of the changes
  // block. An inner group that started nothing queues its completion at once, but it runs only
  // after the outermost operation ends.
  ++depth_;
  if (changes) changes(context);
  --depth_;
  groups_.pop_back();
  // Until now the open flag kept the group from finishing, even if its count fell back to 0
  // because a change in the block replaced the group's only animation.
  group->open = false;
  finishGroupIfDone(group);
  if (depth_ == 0) flushCompletions();
  updatePulse();
}

void KAnimator::change(QObject* target, Kind kind, const QByteArray& property, const std::array<double, 4>& to) {
  if (!target) return;
  Q_ASSERT_X(MainQueue::isMainThread(), "KAnimator", "views are animated on the main thread");
  const Clock::Duration now = KScheduler::shared().now();
  double seconds = kDefaultDuration;
  std::shared_ptr<const KTiming> timing = implicitTiming_;
  std::shared_ptr<Group> group;
  if (!groups_.empty()) {
    group = groups_.back().group;
    // The innermost group's settings are read at each change, so a setDuration in the middle of a
    // block affects only the changes after it.
    seconds = groups_.back().context->duration();
    timing = groups_.back().context->timing_;
  }

  ++depth_;
  std::array<double, 4> from;
  // The kind is part of the match, so a Frame and a FrameOrigin animation of one target do not
  // replace each other and can run side by side.
  auto same = std::find_if(running_.begin(), running_.end(), [&](const Animation& a) {
    return a.target == target && a.kind == kind && a.property == property;
  });
  // For example, a linear fade from 0 to 1 replaced halfway hands over 0.5, taken from the clock
  // and not from the last value written.
  if (same != running_.end()) {
    // The new animation starts where the one it replaces stands; the old one has ended.
    from = valueNow(*same, now);
    ended(*same);
    running_.erase(same);
  } else {
    from = read(target, kind, property);
  }
  // Nothing to animate: the value is written at once and the group's count stays as it is. The
  // watch is dropped too, as the replaced animation may have been the target's last.
  if (seconds <= 0.0 || from == to) {
    write(target, kind, property, to);
    unwatchIfIdle(target);
  } else {
    Animation a;
    a.target = target;
    a.kind = kind;
    a.property = property;
    a.from = from;
    a.to = to;
    a.start = now;
    a.length = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
    a.timing = std::move(timing);
    a.group = group;
    if (group) ++group->live;
    running_.push_back(std::move(a));
    watch(target);
  }
  --depth_;
  if (depth_ == 0 && groups_.empty()) flushCompletions();
  updatePulse();
}

std::array<double, 4> KAnimator::valueNow(const Animation& a, Clock::Duration now) const {
  // A zero length counts as finished, which avoids dividing by zero. Moving from 100 to 200 over
  // 0.25 s with ease in and out, 0.125 s gives t = 0.5, e = 0.5 and the value 150.
  const double t = a.length.count() > 0 ? double((now - a.start).count()) / double(a.length.count()) : 1.0;
  const double e = a.timing->valueAt(t);
  std::array<double, 4> v;
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = a.from[i] + (a.to[i] - a.from[i]) * e;
  return v;
}

void KAnimator::tick() {
  if (running_.empty()) {
    updatePulse();
    return;
  }
  const Clock::Duration now = KScheduler::shared().now();
  struct Write {
    // Guarded, because an earlier write in the same tick may destroy a later target.
    QPointer<QObject> target;
    Kind kind;
    QByteArray property;
    std::array<double, 4> value;
  };
  // Values first, writes after: a write may run code (a resize handler) that starts or replaces
  // animations or destroys a view, and must find the list consistent.
  std::vector<Write> writes;
  writes.reserve(running_.size());
  std::vector<QObject*> finishedTargets;
  // Held through the writes, so completions queued by ended run only once the final values are in
  // place.
  ++depth_;
  for (auto it = running_.begin(); it != running_.end();) {
    writes.push_back(Write{it->target, it->kind, it->property, valueNow(*it, now)});
    if (now - it->start >= it->length) {
      finishedTargets.push_back(it->target);
      ended(*it);
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
  for (const Write& w : writes)
    if (w.target) write(w.target, w.kind, w.property, w.value);
  // These raw pointers serve only as lookup keys and are not dereferenced. A target destroyed
  // during the writes has already left watched_, so the call finds nothing.
  for (QObject* target : finishedTargets) unwatchIfIdle(target);
  --depth_;
  if (depth_ == 0) flushCompletions();
  updatePulse();
}

bool KAnimator::isAnimating(const QObject* target) const {
  return std::any_of(running_.begin(), running_.end(), [&](const Animation& a) { return a.target == target; });
}

// The caller still has to erase the entry from running_. Dropping the group reference makes a
// second call on the same animation harmless to the count.
void KAnimator::ended(Animation& a) {
  if (!a.group) return;
  --a.group->live;
  finishGroupIfDone(a.group);
  a.group.reset();
}

void KAnimator::finishGroupIfDone(const std::shared_ptr<Group>& group) {
  // A group finishes once, after its block has closed and its last animation has ended. The
  // completion is only queued here; flushCompletions calls it.
  if (group->done || group->open || group->live > 0) return;
  group->done = true;
  if (group->completion) completions_.push_back(std::move(group->completion));
  group->completion = nullptr;
}

void KAnimator::watch(QObject* target) {
  if (watched_.count(target)) return;
  // One connection serves all animations of a target. It has no receiver object to end it, so it
  // must be disconnected by hand when the target goes idle or the animator dies.
  watched_[target] = QObject::connect(target, &QObject::destroyed, [this, target] { targetDestroyed(target); });
}

void KAnimator::unwatchIfIdle(QObject* target) {
  auto it = watched_.find(target);
  if (it == watched_.end() || isAnimating(target)) return;
  QObject::disconnect(it->second);
  watched_.erase(it);
}

void KAnimator::targetDestroyed(QObject* target) {
  // The signal comes from the QObject destructor, when the derived parts are already gone, so the
  // pointer is only compared. The connection needs no disconnect, as it ends with its sender.
  watched_.erase(target);
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->target == target) {
      ended(*it);
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
  updatePulse();
  if (completions_.empty()) return;
  // Not inside the destruction: the owner's completion must not run while its views come apart.
  std::weak_ptr<int> alive = alive_;
  // The weak pointer expires with the animator, turning a late call into nothing. If an operation
  // is under way by then, its own end flushes the queue.
  MainQueue::shared()->async([this, alive] {
    if (alive.lock() && depth_ == 0) flushCompletions();
  });
}

void KAnimator::flushCompletions() {
  // Completions may start or end animations and so queue more. Swapping the batch out keeps the
  // iteration valid, and the loop repeats until nothing is left.
  while (!completions_.empty()) {
    std::vector<Completion> due;
    due.swap(completions_);
    for (Completion& c : due)
      if (c) c();
  }
}

void KAnimator::updatePulse() {
  // Acts only when the state has to change, so it can be called after any operation; with no
  // animations running, the pulse stops and no frames are requested.
  if (!running_.empty() && pulse_->state() != QAbstractAnimation::Running) {
    pulse_->start();
  } else if (running_.empty() && pulse_->state() != QAbstractAnimation::Stopped) {
    pulse_->stop();
  }
}

}  // namespace skylark
