// The row view behind each message cell: it draws no selection of its own (the cell's theme
// draws the selected look) and carries the flags by which swipes and removals mark a busy row.
#pragma once

#include "platform/ui/KTableRowView.h"

namespace skylark {

class MessageRowView : public KTableRowView {
  Q_OBJECT
  // Where the cell stands inside the row: a swipe pushes it sideways (0 at rest).
  Q_PROPERTY(double swipeX READ swipeX WRITE setSwipeX)

 public:
  explicit MessageRowView(const QRectF& frame = QRectF()) : KTableRowView(frame) {}

  double swipeX() const;
  void setSwipeX(double x);

  bool swipeAnimating = false;
  bool removeAnimating = false;
  // A right swipe here takes the message out of the folder it is shown in (a Gmail label): the
  // background says "Delete" in orange instead of "Archive" in green. Set when a swipe begins.
  bool labelMode = false;

  void prepareForReuse() override;
  // What a swipe uncovers beside the cell pushed sideways: to the right the archive's green (the
  // label removal's orange) past kSwipeThreshold, grey short of it, to the left the trash's red;
  // the action's icon, half opaque and following the cell's edge until the threshold, and past
  // it the action's caption. At rest, and while the row is being removed, nothing: whatever lies
  // behind the row shows.
  static constexpr double kSwipeThreshold = 70;
  // The icons' names, drawn by our own code (registered on first use), 30 points square.
  static const QString kArchiveIcon, kEraseIcon, kDeleteIcon;
  static void registerSwipeIcons();
  void drawBackgroundInRect(KCanvas& canvas, const QRectF& dirty) override;
  // Nothing: the cell draws the selected look.
  void drawSelectionInRect(KCanvas& canvas, const QRectF& dirty) override;
};

}  // namespace skylark
