// A plain viewport for one document view: a vertical offset in points (a double, so documents
// past widget limits scroll exactly), content insets, and wheel scrolling. The document view is
// a child widget as large as the viewport. Enough for a table until the scroll view takes over.
#pragma once

#include "platform/ui/KDocumentViewport.h"
#include "platform/ui/KView.h"

namespace skylark {

class KPlainViewport : public KView, public KDocumentViewport {
 public:
  explicit KPlainViewport(const QRectF& frame = QRectF());

  // The view becomes the viewport's child, laid over its bounds; it must also be a KDocumentView.
  void setDocumentView(KView* view);
  KView* documentView() const { return view_; }

  void setContentInsets(const QMarginsF& insets);
  // One wheel notch scrolls this many points.
  void setLineScroll(double points) { lineScroll_ = points; }

  QRectF documentVisibleRect() const override;
  QMarginsF contentInsets() const override { return insets_; }
  void scrollDocumentTo(QPointF origin) override;
  void documentSizeChanged() override;

 protected:
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  double clampedY(double y) const;
  void moveTo(double y);

  KView* view_ = nullptr;
  KDocumentView* document_ = nullptr;
  QMarginsF insets_;
  double y_ = 0;  // the document y at the viewport's top edge
  double lineScroll_ = 40;
};

}  // namespace skylark
