// The page change as one 0.4-s ease-in-out group.
#include "settings/setup/PageTransition.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "platform/ui/KAnimator.h"
#include "platform/ui/KView.h"

namespace skylark {

namespace {

// The page while it changes: each control it showed at the start, taken once at full opacity,
// drawn where its autoresizing puts it for the page's present size and at its present alpha.
// The controls that neither move with the page's height nor fade are laid once on an opaque
// picture of the page's top, copied as it is at each frame; only the others are blended. Opaque,
// so the window paints nothing of the page beneath it.
class PageStand : public QWidget {
 public:
  PageStand(KView* page, const std::vector<KView*>& fading)
      : QWidget(page->parentWidget()), flipped_(page->isFlipped()), start_(page->frame().size()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    fill_ = page->window()->palette().color(QPalette::Window);
    const double dpr = page->devicePixelRatioF();
    std::vector<Part> fixed;
    double fixedBottom = start_.height();
    for (KView* v : page->subviews()) {
      if (v->isHidden()) continue;
      const double alpha = v->alphaValue();
      if (alpha < 1) v->setAlphaValue(1);
      Part part{v, v->frame(), v->autoresizingMask(), picture(v, dpr)};
      if (alpha < 1) v->setAlphaValue(alpha);
      const bool fades = std::find(fading.begin(), fading.end(), v) != fading.end();
      const QSizeF taller(start_.width(), start_.height() + 100);
      if (!fades && alpha == 1 && flipped_ && autoresizedFrame(part.frame, part.mask, start_, taller) == part.frame) {
        fixedBottom = std::max(fixedBottom, part.frame.bottom());
        fixed.push_back(std::move(part));
      } else {
        parts_.push_back(std::move(part));
      }
    }
    QImage top((QSizeF(start_.width(), fixedBottom) * dpr).toSize(), QImage::Format_RGB32);
    top.setDevicePixelRatio(dpr);
    top.fill(fill_);
    {
      QPainter p(&top);
      for (const Part& part : fixed) p.drawPixmap(place(part, start_), part.picture);
    }
    top_ = QPixmap::fromImage(std::move(top));
    setGeometry(page->geometry());
    show();
    raise();
  }
  void setPageSize(QSizeF size) {
    size_ = size;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, top_);
    const double below = top_.height() / top_.devicePixelRatio();
    if (below < height()) p.fillRect(QRectF(0, below, width(), height() - below), fill_);
    const QSizeF now = size_.isValid() ? size_ : start_;
    for (const Part& part : parts_) {
      if (!part.view || part.view->isHidden() || part.view->alphaValue() <= 0) continue;
      p.setOpacity(part.view->alphaValue());
      p.drawPixmap(place(part, now), part.picture);
    }
  }

 private:
  struct Part {
    QPointer<KView> view;
    QRectF frame;
    unsigned mask = 0;
    QPixmap picture;
  };
  // The control and its subviews over a transparent ground (a grab would lay the window's
  // colour under it).
  static QPixmap picture(QWidget* view, double dpr) {
    QPixmap pixmap(view->size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    view->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
  }
  // Where the control's top left stands for a page of `size`, rounded as the kit places widgets.
  QPointF place(const Part& part, QSizeF size) const {
    const QRectF f = autoresizedFrame(part.frame, part.mask, start_, size);
    const double y = flipped_ ? f.y() : size.height() - f.y() - f.height();
    return QPointF(std::round(f.x()), std::round(y));
  }
  const bool flipped_;
  const QSizeF start_;
  QSizeF size_;
  QColor fill_;
  QPixmap top_;
  std::vector<Part> parts_;
};

}  // namespace

void PageTransition::run(QWidget* window, KView* page, const QRectF& target, const std::vector<KView*>& controls,
                         const std::function<void()>& sheetChanges, std::function<void()> completion) {
  auto* t = new PageTransition;
  t->window_ = window;
  t->page_ = page;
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
    if (f.view->isHidden() || f.from == f.to) f.from = f.to;
    f.view->setAlphaValue(f.from);
  }
  if (!page_ || !page_->parentWidget() || !page_->autoresizesSubviews()) return;
  // The controls keep their places until the end; the picture moves instead.
  pageSize_ = page_->frame().size();
  page_->setAutoresizesSubviews(false);
  std::vector<KView*> fading;
  for (const Fade& f : fades_)
    if (f.view && f.from != f.to) fading.push_back(f.view);
  stand_ = new PageStand(page_, fading);
}

void PageTransition::end() {
  if (!stand_) return;
  delete stand_.data();
  if (!page_) return;
  page_->setAutoresizesSubviews(true);
  if (page_->frame().size() != pageSize_) page_->resizeSubviewsWithOldSize(pageSize_);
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
  if (stand_ && page_) {
    stand_->setGeometry(page_->geometry());
    static_cast<PageStand*>(stand_.data())->setPageSize(page_->frame().size());
  }
}

}  // namespace skylark
