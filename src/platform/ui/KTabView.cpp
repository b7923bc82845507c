// The tab view over a QTabBar; the content views are the kit's own, shown one at a time.
#include "platform/ui/KTabView.h"

#include <QTabBar>

#include <algorithm>

#include "platform/ui/KCanvas.h"

namespace skylark {

KTabView::KTabView(const QRectF& frame, QWidget* parent) : KView(frame, parent) {
  bar_ = new QTabBar(this);
  bar_->setExpanding(false);
  bar_->setDrawBase(false);
  bar_->setGeometry(0, 0, int(frame.width()), int(kTabBarHeight));
  QObject::connect(bar_, &QTabBar::currentChanged, bar_, [this](int index) {
    // selectTabViewItemAtIndex moves the bar itself and then calls the handler, so without this
    // check the handler would run twice.
    if (setting_) return;
    selected_ = index;
    showSelected();
    if (onSelect_) onSelect_(index);
  });
  setDrawingBlock([](KView& view, KCanvas& canvas, const QRectF&) {
    // The content area's frame, under the tabs.
    const QRectF area(0, kTabBarHeight - 1, view.frame().width(), view.frame().height() - kTabBarHeight + 1);
    canvas.setFillColor(QColor(0xc8, 0xc8, 0xc8));
    canvas.fillRect(area);
    canvas.setFillColor(QColor(0xf4, 0xf4, 0xf4));
    canvas.fillRect(area.adjusted(1, 1, -1, -1));
  });
}

KTabView::~KTabView() = default;

QTabBar* KTabView::tabBar() const { return bar_.data(); }

QRectF KTabView::contentRect() const {
  // In a 300 by 200 view this is (1, 28) with size 298 by 171, exactly the inner fill of the
  // drawing block, so the views leave its one pixel border uncovered.
  return QRectF(1, kTabBarHeight, frame().width() - 2, std::max(0.0, frame().height() - kTabBarHeight - 1));
}

void KTabView::addTabViewItem(const KTabViewItem& item) {
  items_.append(item);
  if (item.view) {
    item.view->setFrame(contentRect());
    addSubview(item.view);
  }
  // QTabBar makes the first tab added current and signals it. The flag holds that back, so the
  // first item becomes selected without a call to the handler.
  setting_ = true;
  bar_->addTab(item.label);
  setting_ = false;
  if (selected_ < 0) selected_ = 0;
  bar_->setCurrentIndex(selected_);
  showSelected();
}

int KTabView::indexOfTabViewItemWithIdentifier(const QString& identifier) const {
  for (int i = 0; i < items_.size(); ++i)
    if (items_[i].identifier == identifier) return i;
  return -1;
}

void KTabView::selectTabViewItemAtIndex(int index) {
  // Selecting the front tab again is no change, so the handler stays silent.
  if (index < 0 || index >= items_.size() || index == selected_) return;
  selected_ = index;
  setting_ = true;
  bar_->setCurrentIndex(index);
  setting_ = false;
  showSelected();
  // Called last, when the bar, selected_ and the shown view already agree, so the handler may
  // query the view or select another tab.
  if (onSelect_) onSelect_(index);
}

void KTabView::showSelected() {
  for (int i = 0; i < items_.size(); ++i)
    if (items_[i].view) items_[i].view->setHidden(i != selected_);
}

void KTabView::resizeEvent(QResizeEvent* event) {
  KView::resizeEvent(event);
  if (bar_) bar_->setGeometry(0, 0, width(), int(kTabBarHeight));
  // Hidden views are resized too, so switching tabs needs no layout.
  for (const KTabViewItem& item : items_)
    if (item.view) item.view->setFrame(contentRect());
}

}  // namespace skylark
