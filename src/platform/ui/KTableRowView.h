// The view behind one row of a table: it holds the row's cell, draws the row's background and its
// selected look, and carries the displacement by which the table slides rows when they come,
// go or move.
#pragma once

#include "platform/ui/KAnimator.h"
#include "platform/ui/KView.h"

#include <QColor>

namespace skylark {

class KTableRowView : public KView, public KAnimatable {
  Q_OBJECT
  Q_PROPERTY(double slideX READ slideX WRITE setSlideX)
  Q_PROPERTY(double slideY READ slideY WRITE setSlideY)
  Q_PROPERTY(double ghostProgress READ ghostProgress WRITE setGhostProgress)

 public:
  explicit KTableRowView(const QRectF& frame = QRectF());

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // The row under a drop that would land on it: the table sets and clears it while a drag
  // hovers, and the row draws its drop highlight above the selection.
  bool isDropTarget() const { return dropTarget_; }
  void setDropTarget(bool target);
  // A ghost draws a row on its way out; the table no longer counts it as a row, and it cannot be hit.
  bool isGhost() const { return ghost_; }

  // Off the row's place, for the slide animations; the table places the view by them.
  double slideX() const { return slide_.x(); }
  double slideY() const { return slide_.y(); }
  void setSlideX(double x);
  void setSlideY(double y);
  // A ghost's way out, from 0 to 1: it slides to its end and fades as its effect says; at 1 the
  // table lets it go.
  double ghostProgress() const { return ghostProgress_; }
  void setGhostProgress(double progress);

  // Called before a view taken from the table's pool is used for another row.
  virtual void prepareForReuse();

  // Background first, then the selected look when selected; the cell draws itself above.
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  virtual void drawBackgroundInRect(KCanvas& canvas, const QRectF& dirty);
  virtual void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty);
  // The drop highlight; by default none.
  virtual void drawDraggingDestinationFeedbackInRect(KCanvas& canvas, const QRectF& dirty);

  QRectF animatableFrame() const override { return frame(); }
  void setAnimatableFrame(const QRectF& f) override { setFrame(f); }
  double animatableAlpha() const override { return alphaValue(); }
  void setAnimatableAlpha(double alpha) override { setAlphaValue(alpha); }

 private:
  friend class KTableView;
  void placeBySlide();

  bool selected_ = false;
  bool dropTarget_ = false;
  bool ghost_ = false;
  QPointF slide_;
  double rowY_ = 0;      // the row's top in document coordinates, without the slide
  double ghostProgress_ = 0;
  double ghostEndX_ = 0;
  bool ghostFades_ = false;
};

}  // namespace skylark
