// The split view.
#include "platform/ui/KSplitView.h"

#include <QChildEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"

namespace skylark {

// The grab zone of one divider: a transparent strip above the panes that turns presses and drags
// into divider moves.
class KSplitView::Handle : public KView {
 public:
  Handle(KSplitView* split, int index) : KView(QRectF(), split), split_(split), index_(index) {
    setCursor(Qt::SplitHCursor);
    // Without a background of its own the strip leaves the panes and the divider under it visible.
    setAttribute(Qt::WA_NoSystemBackground);
  }
  int index() const { return index_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return KView::mousePressEvent(e);
    // Where in the divider the press landed stays under the pointer.
    grab_ = e->position().x() - (split_->dividerRect(index_).x() - frame().x());
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    // The pointer is read in the split view's coordinates because the handle itself moves during
    // the drag. The divider lies 2 inside the 5 wide strip, so a press at 4 gives grab_ = 2, and a
    // pointer at 302 then asks for position 300.
    const double x = split_->mapFromGlobal(e->globalPosition()).x() - grab_;
    split_->moveDivider(index_, x);
    e->accept();
  }

 private:
  KSplitView* split_;
  int index_;
  double grab_ = 0;
};

KSplitView::KSplitView(const QRectF& frame, QWidget* parent) : KView(frame, parent) {}

KSplitView::~KSplitView() = default;

// Pane order is the order of the child list, hidden panes included. Qt's raise() moves a widget to
// the end of that list, so raising a pane would change its place here; raising handles does no
// harm, as they are left out.
QList<KView*> KSplitView::arrangedSubviews() const {
  QList<KView*> out;
  for (QObject* o : children()) {
    auto* v = dynamic_cast<KView*>(o);
    if (v && !dynamic_cast<Handle*>(v)) out << v;
  }
  return out;
}

bool KSplitView::isSubviewCollapsed(KView* subview) const { return subview && subview->isHidden(); }

int KSplitView::dividerCount() const { return std::max<int>(0, int(arrangedSubviews().size()) - 1); }

QRectF KSplitView::dividerRect(int i) const {
  const QList<KView*> views = arrangedSubviews();
  if (i < 0 || i + 1 >= views.size()) return QRectF();
  const QRectF left = views[i]->frame();
  // A hidden pane counts as 0 wide whatever its frame says, so its divider sits at its left edge.
  const double x = views[i]->isHidden() ? left.x() : left.x() + left.width();
  return QRectF(x, 0, kDividerThickness, frame().height());
}

// Only the two panes beside the divider change: the left pane's left edge and the right pane's
// right edge stay where they are, and the space between is divided anew. An index without a pane
// on both sides is ignored.
void KSplitView::moveDivider(int i, double position) {
  const QList<KView*> views = arrangedSubviews();
  if (i < 0 || i + 1 >= views.size()) return;
  KView* left = views[i];
  KView* right = views[i + 1];
  const double d = kDividerThickness;
  const QRectF lf = left->frame(), rf = right->frame();
  const double rightEnd = rf.x() + (right->isHidden() ? 0 : rf.width());
  const double proposedMin = lf.x(), proposedMax = std::max(proposedMin, rightEnd - d);
  double minC = proposedMin, maxC = proposedMax;
  if (delegate_) {
    minC = delegate_->constrainMinCoordinate(*this, proposedMin, i);
    maxC = delegate_->constrainMaxCoordinate(*this, proposedMax, i);
  }
  const bool leftCollapsible = delegate_ && delegate_->canCollapseSubview(*this, left);
  const bool rightCollapsible = delegate_ && delegate_->canCollapseSubview(*this, right);
  // With the left edge at 0 and minC = 100, a position of 40 collapses the left pane while 60 is
  // clamped to 100. With proposedMax = 600 and maxC = 500, the right pane collapses beyond 550.
  // The left pane is tested first, so one drag collapses at most one of them.
  bool collapseLeft = false, collapseRight = false;
  // Past half way from the pane's edge to its smallest width the pane collapses; a collapsed
  // pane opens as soon as the drag passes that point again.
  if (leftCollapsible && position < proposedMin + (minC - proposedMin) / 2)
    collapseLeft = true;
  else if (rightCollapsible && position > maxC + (proposedMax - maxC) / 2)
    collapseRight = true;
  // The inner max keeps clamp's bounds in order when the limits cross: with a minimum of 200 and a
  // maximum of 150 the divider goes to 200.
  const double p = collapseRight ? proposedMax : std::clamp(position, minC, std::max(minC, maxC));
  // Both flags are written on each call, so a hidden neighbour that does not collapse here is
  // shown again. They are set before the delegate and dividerRect read them.
  left->setHidden(collapseLeft);
  right->setHidden(collapseRight);
  const double leftWidth = collapseLeft ? 0 : std::max(0.0, p - lf.x());
  left->setFrame(QRectF(lf.x(), lf.y(), leftWidth, lf.height()));
  // Next to a collapsed pane the divider sits at that pane's left edge.
  const double rx = collapseLeft ? lf.x() + d : p + d;
  const double rightWidth = collapseRight ? 0 : std::max(0.0, rightEnd - rx);
  right->setFrame(QRectF(rx, rf.y(), rightWidth, rf.height()));
  // The delegate may place panes itself in this call, so the grab zones are positioned only
  // afterwards.
  if (delegate_) delegate_->splitViewDidResizeSubviews(*this);
  placeHandles();
  update();
}

void KSplitView::adjustSubviews() {
  const QList<KView*> views = arrangedSubviews();
  if (views.isEmpty()) return;
  const double d = kDividerThickness;
  const double h = frame().height();
  // Dividers beside hidden panes count too, since the placing loop below steps over one after each
  // pane.
  double used = d * double(views.size() - 1);
  double flexible = 0;
  for (KView* v : views) {
    if (v->isHidden()) continue;
    used += v->frame().width();
    if (!delegate_ || delegate_->shouldAdjustSizeOfSubview(*this, v)) flexible += v->frame().width();
  }
  const double change = frame().width() - used;
  double x = 0;
  for (KView* v : views) {
    double w = v->isHidden() ? 0 : v->frame().width();
    // Widths of 200 and 400 with one divider use 601; at a new width of 661 the change of 60 is
    // shared as 20 and 40, giving 220 and 440. When no pane may adjust, flexible is 0 and the
    // widths stay, even if they do not fill the view.
    if (!v->isHidden() && flexible > 0 && (!delegate_ || delegate_->shouldAdjustSizeOfSubview(*this, v)))
      w = std::max(0.0, w + change * v->frame().width() / flexible);
    v->setFrame(QRectF(x, 0, w, h));
    x += w + d;
  }
  placeHandles();
}

void KSplitView::resizeSubviewsWithOldSize(QSizeF oldSize) {
  // True means the delegate has placed the panes, but the grab zones still have to follow them.
  if (delegate_ && delegate_->resizeSubviewsWithOldSize(*this, oldSize)) {
    placeHandles();
    return;
  }
  adjustSubviews();
}

void KSplitView::syncHandles() {
  const int n = dividerCount();
  while (handles_.size() > n) delete handles_.takeLast();
  while (handles_.size() < n) {
    // A handle's index never changes, so handles are added and deleted only at the end of the
    // list, where index and position stay equal.
    auto* h = new Handle(this, int(handles_.size()));
    handles_ << h;
    // A child created after its parent is on screen stays hidden until it is shown explicitly.
    h->show();
  }
}

void KSplitView::placeHandles() {
  syncHandles();
  for (Handle* h : handles_) {
    const QRectF r = dividerRect(h->index());
    const double extra = (kGrabZone - kDividerThickness) / 2;
    // A divider at 200 gets a strip from 198 to 203.
    h->setFrame(QRectF(r.x() - extra, 0, kGrabZone, frame().height()));
    // Panes added after the handle would otherwise cover it and take its presses.
    h->raise();
  }
}

void KSplitView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  KView::drawRect(canvas, dirty);
  for (int i = 0; i < dividerCount(); ++i) {
    // This skips only the drawing; the divider's grab zone still takes drags.
    if (delegate_ && delegate_->shouldHideDividerAtIndex(*this, i)) continue;
    const QRectF r = dividerRect(i);
    if (r.intersects(dirty)) drawDividerInRect(canvas, r);
  }
}

void KSplitView::drawDividerInRect(KCanvas& canvas, const QRectF& rect) {
  canvas.setFillColor(KColor::deviceWhite(0.75f, 1));
  canvas.fillRect(rect);
}

}  // namespace skylark
