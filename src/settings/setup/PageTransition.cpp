// The page change as one 0.4-s ease-in-out group.
#include "settings/setup/PageTransition.h"

#include <QPainter>
#include <QWidget>

#include "platform/ui/KAnimator.h"
#include "platform/ui/KView.h"

namespace skylark {

namespace {

// A control's picture at some opacity: one blit a frame.
class FadeStand : public QWidget {
 public:
  FadeStand(QWidget* parent, QPixmap picture) : QWidget(parent), picture_(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setOpacity(double opacity) {
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, picture_);
  }

 private:
  QPixmap picture_;
  double opacity_ = 0;
};

}  // namespace

void PageTransition::run(QWidget* window, const QRectF& target, const std::vector<KView*>& controls,
                         const std::function<void()>& sheetChanges, std::function<void()> completion) {
  auto* t = new PageTransition;
  t->window_ = window;
  t->from_ = window ? QRectF(window->geometry()) : QRectF();
  t->to_ = target;
  for (KView* v : controls) t->fades_.push_back({v, v->alphaValue(), 0});
  if (sheetChanges) sheetChanges();
  for (Fade& f : t->fades_) f.to = f.view ? f.view->alphaValue() : 0;
  t->begin();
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
        t->end();
        t->deleteLater();
        if (completion) completion();
      });
}

void PageTransition::begin() {
  for (Fade& f : fades_) {
    if (!f.view) continue;
    // Hidden now (the Exchange page hides the rows it drops at once) or not changing: no fade.
    if (f.view->isHidden() || f.from == f.to) {
      f.view->setAlphaValue(f.to);
      f.from = f.to;
      continue;
    }
    if (f.view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty() || !f.view->parentWidget()) {
      f.view->setAlphaValue(f.from);
      continue;
    }
    f.view->setAlphaValue(1.0);
    auto* stand = new FadeStand(f.view->parentWidget(), f.view->grab());
    stand->setGeometry(f.view->geometry());
    stand->setOpacity(f.from);
    stand->show();
    stand->stackUnder(f.view);
    f.view->hide();
    f.stand = stand;
  }
}

void PageTransition::end() {
  for (Fade& f : fades_) {
    if (!f.stand) continue;
    delete f.stand.data();
    if (f.view) {
      f.view->setAlphaValue(f.to);
      f.view->show();
    }
  }
}

void PageTransition::setProgress(double p) {
  progress_ = p;
  for (const Fade& f : fades_) {
    const double alpha = f.from + (f.to - f.from) * p;
    if (f.stand) static_cast<FadeStand*>(f.stand.data())->setOpacity(alpha);
    else if (f.view) f.view->setAlphaValue(alpha);
  }
  if (window_ && from_ != to_) {
    const QRectF r(from_.x() + (to_.x() - from_.x()) * p, from_.y() + (to_.y() - from_.y()) * p,
                   from_.width() + (to_.width() - from_.width()) * p, from_.height() + (to_.height() - from_.height()) * p);
    window_->setGeometry(r.toRect());
  }
}

}  // namespace skylark
