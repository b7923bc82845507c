// The filter bar's show and hide.
#include "ui/main/FilterBarController.h"

#include "platform/ui/KAnimator.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KView.h"

#include <chrono>

namespace skylark {

namespace {

// Turns pointer moves and filter state into a delayed, animated swap of two views. showFilter and
// hideFilter record the new direction in filterVisible_ at once and take a new generation; after
// the delay, a step on the main queue tests the conditions again, then starts slide and fade
// together. Delayed steps compare generation_ to learn whether they are still current, and alive_
// to learn whether the controller still exists.
KScheduler::Duration seconds(double s) {
  return std::chrono::duration_cast<KScheduler::Duration>(std::chrono::duration<double>(s));
}

QRectF withY(const QRectF& r, double y) { return QRectF(r.x(), y, r.width(), r.height()); }

}  // namespace

FilterBarController::FilterBarController(KView* filterBar, KView* title, Ports ports, double barHeight)
    : filter_(filterBar), title_(title), ports_(std::move(ports)), height_(barHeight) {}

void FilterBarController::updateFilter(const QRectF& frame) {
  if (!filter_) return;
  filter_->setFrame(frame);
  if (!ports_.canShow()) {
    filter_->setHidden(true);
    return;
  }
  const bool wanted = ports_.isFiltering() || ports_.settingOn();
  if (wanted && !filterVisible_) showFilter(true);
  else if (filterVisible_ && !wanted) hideFilter(true);
}

// Changes y alone, so x and width stay as placed. At height 38 a show takes the filter bar from 8
// to 0 and the title from 11 to -8; a hide takes them back.
void FilterBarController::slide(double filterY, double titleY) {
  KAnimator::shared().runAnimationGroup([&](KAnimationContext& context) {
    context.setDuration(kSlide);
    context.setTiming(KTiming::easeOut());
    if (filter_) KAnimator::shared().animator(filter_).setFrame(withY(filter_->frame(), filterY));
    if (title_) KAnimator::shared().animator(title_).setFrame(withY(title_->frame(), titleY));
  });
}

void FilterBarController::fade(bool in, std::uint64_t generation) {
  KAnimator::shared().runAnimationGroup(
      [&](KAnimationContext& context) {
        context.setDuration(in ? kFadeIn : kFadeOut);
        context.setTiming(KTiming::easeOut());
        KAnimator::shared().animator(filter_).setAlphaValue(in ? 1 : 0);
        if (title_) KAnimator::shared().animator(title_).setAlphaValue(in ? 0 : 1);
      },
      // The view faded out is hidden at the end, unless a later show or hide has begun.
      [this, in, generation, alive = std::weak_ptr<int>(alive_)] {
        // The alive_ test must come first, since generation_ can be read only while the controller
        // exists. Example: a hide with generation 5 ends its fade about 0.65 s after the call; a
        // show begun meanwhile made it 6, so the bar stays.
        if (alive.expired() || generation != generation_) return;
        KView* out = in ? title_.data() : filter_.data();
        if (out) out->setHidden(true);
      });
}

void FilterBarController::showFilter(bool force) {
  if (!ports_.canShow()) return;
  if (!force && (filterVisible_ || !ports_.inZone() || ports_.mouseDown())) return;
  // Set before the delay, so further pointer moves return above instead of restarting the wait.
  filterVisible_ = true;
  const std::uint64_t generation = ++generation_;
  KScheduler::shared().after(seconds(kDelay), KScheduler::mainQueue(), [this, force, generation, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired() || !filter_ || generation != generation_) return;  // a later show or hide took over
    if (!ports_.canShow()) return;
    // The pointer left or a button went down during the wait; clearing the flag lets a later
    // pointer move start a new show.
    if (!force && (!filterVisible_ || !ports_.inZone() || ports_.mouseDown())) {
      filterVisible_ = false;
      return;
    }
    slide(filterShownY(), titleHiddenY());
    filter_->setHidden(false);
    fade(true, generation);
  });
}

void FilterBarController::hideFilter(bool force) {
  if (!force && (!filterVisible_ || ports_.isFiltering() || ports_.settingOn())) return;
  filterVisible_ = false;
  const std::uint64_t generation = ++generation_;
  KScheduler::shared().after(seconds(kDelay), KScheduler::mainQueue(), [this, generation, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired() || !filter_ || generation != generation_) return;
    // Force skips only the test at the call: a pointer over the column when the delay ends still
    // calls the hide off.
    if (ports_.isFiltering() || ports_.inZone() || filterVisible_ || ports_.settingOn()) {
      filterVisible_ = true;
      return;
    }
    slide(filterHiddenY(), titleShownY());
    // The fade of a show ends by hiding the title, so it must be unhidden for its fade in to be
    // seen.
    if (title_) title_->setHidden(false);
    fade(false, generation);
  });
}

}  // namespace skylark
