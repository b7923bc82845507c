// The kit's view: a widget placed by an exact frame in points, flipped (y downwards) unless a
// subclass says otherwise, resized with its superview by an autoresizing mask, drawn through a
// KCanvas by drawRect or a drawing block.
#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <mutex>

namespace skylark {

class KCanvas;

// Autoresizing bits, with the values the interface's layout code stores.
enum KAutoresizing : unsigned {
  kViewNotSizable = 0,
  kViewMinXMargin = 1,
  kViewWidthSizable = 2,
  kViewMaxXMargin = 4,
  kViewMinYMargin = 8,
  kViewHeightSizable = 16,
  kViewMaxYMargin = 32,
};

// A frame resized by its mask when its superview goes from oldSize to newSize. The y bits are
// read in the superview's own y direction (its frame coordinates), so minY is the top margin in
// a flipped superview and the bottom margin in an unflipped one. Several flexible parts of an
// axis share the change in proportion to their sizes.
QRectF autoresizedFrame(const QRectF& frame, unsigned mask, QSizeF oldSize, QSizeF newSize);

class KView : public QWidget {
 public:
  using DrawingBlock = std::function<void(KView& view, KCanvas& canvas, const QRectF& dirty)>;

  explicit KView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
  ~KView() override;

  virtual bool isFlipped() const { return true; }

  // The frame in the superview's coordinates; the widget geometry is this rounded.
  QRectF frame() const { return frame_; }
  void setFrame(const QRectF& frame);
  void setFrameOrigin(QPointF origin) { setFrame(QRectF(origin, frame_.size())); }
  void setFrameSize(QSizeF size) { setFrame(QRectF(frame_.topLeft(), size)); }
  QRectF bounds() const { return QRectF(QPointF(0, 0), frame_.size()); }

  // Adds a view above the existing subviews (it becomes the widget's last child).
  void addSubview(KView* view);
  void removeFromSuperview();
  KView* superview() const;
  QList<KView*> subviews() const;

  unsigned autoresizingMask() const { return mask_; }
  void setAutoresizingMask(unsigned mask) { mask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  // Called after this view's size changed; by default resizes every subview by its mask.
  virtual void resizeSubviewsWithOldSize(QSizeF oldSize);
  // Called on a subview when its superview's size changed.
  virtual void resizeWithOldSuperviewSize(QSizeF oldSize);

  // Hiding is the widget's own setHidden / isHidden; a subview hidden that way stays hidden
  // when it is added to a shown superview.
  // A leaf view paints at this opacity; a view with subviews fades as a whole.
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);

  void setNeedsDisplay(bool needs = true);
  void setNeedsDisplayInRect(const QRectF& rect);
  // Draws the view's own content, in bounds coordinates; by default runs the drawing block.
  virtual void drawRect(KCanvas& canvas, const QRectF& dirty);
  DrawingBlock drawingBlock() const;
  void setDrawingBlock(DrawingBlock block);
  // The view drawn into a canvas as drawRect would draw it: the canvas gets the view's flipped
  // state and a y-up space for an unflipped view. Subviews are not drawn.
  void drawInto(KCanvas& canvas, const QRectF& dirty);

  QString viewId() const;
  void setViewId(const QString& id);

  // A press on a view that answers true starts a system move of its window.
  virtual bool mouseDownCanMoveWindow() const { return false; }

  // Layers are the compositor's business here: these keep callers unchanged and do nothing.
  void setWantsLayer(bool) {}
  bool wantsLayer() const { return false; }

  // The rectangle in this view's bounds mapped into its widget's pixel space and back.
  QRectF boundsToWidget(const QRectF& r) const;
  QRectF widgetToBounds(const QRectF& r) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void placeWidget();
  // The widget geometry a frame is placed at.
  QRect placementOf(const QRectF& frame) const;
  // A geometry set from outside becomes the frame.
  void adoptGeometry();
  void placeSubviews();
  void updateFade();
  QPointF widgetOffset() const;  // how far the exact frame lies from the rounded geometry
  QPointF remainderOf(const QRectF& frame) const;  // that offset for a frame placed afresh

  QRectF frame_;
  // The superview as last looked up, and whether it still holds: every placement asks for it,
  // and a cast across libraries compares type names.
  mutable KView* superview_ = nullptr;
  mutable bool superviewKnown_ = false;
  unsigned mask_ = kViewNotSizable;
  bool autoresizesSubviews_ = true;
  bool placing_ = false;
  double alpha_ = 1;
  DrawingBlock block_;
  mutable std::mutex idMutex_;  // the identifier is read from any thread
  QString viewId_;
};

}  // namespace skylark
