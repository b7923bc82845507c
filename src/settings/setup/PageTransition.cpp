// The page change as one 0.4-s ease-in-out group.
#include "settings/setup/PageTransition.h"

#include <QWidget>

#include "platform/ui/KAnimator.h"
#include "platform/ui/KView.h"

namespace skylark {

void PageTransition::run(QWidget* window, const QRectF& target, const std::vector<KView*>& controls,
                         const std::function<void()>& sheetChanges, std::function<void()> completion) {
  auto* t = new PageTransition;
  t->window_ = window;
  t->from_ = window ? QRectF(window->geometry()) : QRectF();
  t->to_ = target;
  for (KView* v : controls) t->fades_.push_back({v, v->alphaValue(), 0});
  if (sheetChanges) sheetChanges();
  for (Fade& f : t->fades_) {
    f.to = f.view ? f.view->alphaValue() : 0;
    if (f.view) f.view->setAlphaValue(f.from);
  }
  if (window) {
    // The window may take any height on the way; the page's own fixed size comes at the end.
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  KAnimator::shared().runAnimationGroup(
      [t](KAnimationContext& context) {
        context.setDuration(kSeconds);
        context.setTiming(KTiming::easeInOut());
        KAnimator::shared().animator(t).setValue("progress", 1.0);
      },
      [t, completion = std::move(completion)] {
        t->setProgress(1.0);
        t->deleteLater();
        if (completion) completion();
      });
}

void PageTransition::setProgress(double p) {
  progress_ = p;
  for (const Fade& f : fades_)
    if (f.view) f.view->setAlphaValue(f.from + (f.to - f.from) * p);
  if (window_ && from_ != to_) {
    const QRectF r(from_.x() + (to_.x() - from_.x()) * p, from_.y() + (to_.y() - from_.y()) * p,
                   from_.width() + (to_.width() - from_.width()) * p, from_.height() + (to_.height() - from_.height()) * p);
    window_->setGeometry(r.toRect());
  }
}

}  // namespace skylark
