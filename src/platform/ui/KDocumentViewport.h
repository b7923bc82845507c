// The small contract between a document view that is taller than any widget (a table of 200,000
// rows) and whatever shows part of it: the viewport tells which part of the document is on
// screen, the document lays out only that part and asks the viewport to scroll.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace skylark {

class KDocumentViewport;

class KDocumentView {
 public:
  virtual ~KDocumentView() = default;
  // The viewport that now shows the document (nullptr: none).
  virtual void setViewport(KDocumentViewport* viewport) = 0;
  // The whole document's size in points (it may exceed widget limits).
  virtual QSizeF documentSize() const = 0;
  // The part on screen moved or changed size; the document re-lays what is visible.
  virtual void documentVisibleRectChanged(const QRectF& old, const QRectF& now) = 0;
};

class KDocumentViewport {
 public:
  virtual ~KDocumentViewport() = default;
  // The document's part under the viewport, in document coordinates, insets included: at the top
  // with a top inset of 38 its y is -38.
  virtual QRectF documentVisibleRect() const = 0;
  // The margins of the viewport that other views cover (a bar over the top of the list).
  virtual QMarginsF contentInsets() const = 0;
  // Puts the viewport's top-left corner at `origin` of the document (limited to the document).
  virtual void scrollDocumentTo(QPointF origin) = 0;
  // The document's size changed: limits and scrollers follow.
  virtual void documentSizeChanged() = 0;
};

}  // namespace skylark
