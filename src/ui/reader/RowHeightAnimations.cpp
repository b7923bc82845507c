/*
 * Moves a row's height from a starting value to its target, with one progress object per moving
 * row. start() enters the object in running_ and hands it to the shared animator, whose steps call
 * frame_ with the row's key; heightNow() works out the height from the same entry.
 */
#include "ui/reader/RowHeightAnimations.h"

#include <cmath>

#include "platform/ui/KAnimator.h"

namespace skylark {

void RowHeightProgress::setProgress(double p) {
  progress_ = p;
  if (frame_) frame_();
}

RowHeightAnimations::RowHeightAnimations(std::function<void(const MessageKey&)> frame) : frame_(std::move(frame)) {}

RowHeightAnimations::~RowHeightAnimations() { clear(); }

void RowHeightAnimations::start(const MessageKey& key, double from, double seconds) {
  delete running_.take(key);  // its animation ends with it; its completion finds a newer one
  auto* progress = new RowHeightProgress(from, [this, key] { frame_(key); });
  running_.insert(key, progress);
  KAnimator::shared().runAnimationGroup(
      [&](KAnimationContext& context) {
        context.setDuration(seconds);
        context.setTiming(KTiming::easeInOut());
        KAnimator::shared().animator(progress).setValue("progress", 1);
      },
      [this, alive = std::weak_ptr<int>(alive_), key, progress] {
        // Only the animation still running for the row ends it (the owner may be gone too).
        if (alive.expired() || running_.value(key) != progress) return;
        // Removed before the last callback, so heightNow() already returns the plain target during
        // it.
        running_.remove(key);
        progress->deleteLater();
        frame_(key);
      });
}

double RowHeightAnimations::heightNow(const MessageKey& key, double target) const {
  const RowHeightProgress* p = running_.value(key);
  if (!p) return target;
  // From 100 to 300 at progress 0.25 this gives 150.
  return std::round(p->from() + (target - p->from()) * p->progress());
}

void RowHeightAnimations::clear() {
  // Emptied before the deletions, so a completion running meanwhile would find no entry.
  const auto running = std::exchange(running_, {});
  for (RowHeightProgress* p : running) delete p;
}

}  // namespace skylark
