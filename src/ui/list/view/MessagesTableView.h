// The message list's table: a click selects at once (a click on a selected row clears the
// conversation's selection), the context menu selects the row under the pointer first, "="
// selects the senders' messages, the background is the theme's list colour or the empty state,
// and dragged messages show a stack of cards with their count.
#pragma once

#include <QPointer>

#include <functional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KTableView.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/ListEmptyState.h"

namespace skylark {

class KMenu;

// What the table asks of the application around it; each unset hook does nothing.
struct MessagesTableHooks {
  std::function<void()> deselectConversation;  // every row of the reading pane's table
  std::function<KMenu*()> messageMenu;          // for the list's selected messages
  std::function<void()> scopeSelect;            // "=": the senders' messages
  std::function<qint64()> messageCount;         // the rows of the list model
  std::function<EmptyStateInputs()> emptyState;
  std::function<KImage()> accountPicture;       // the account bar's selected account
  std::function<qint64()> badgeCount;           // the selected messages, conversations expanded
  std::function<qint64()> theme;
  std::function<QSizeF()> paneSize;             // the words of the empty state centre on it
  std::function<bool()> bodyViewShown;          // the reading pane is on
  // Rows may be pulled right (to the archive) in this folder: not in the archive, All Mail,
  // spam, local or virtual folders.
  std::function<bool()> rightSwipeAllowed;
  // Rows may be swiped at all: not in the Trash.
  std::function<bool()> swipesAllowed;
  // A right swipe on the row takes its message out of the folder shown (a Gmail label other
  // than the Inbox) instead of archiving it.
  std::function<bool(qint64 row)> rightSwipeRemovesLabel;
  // The usage event of a swipe that acted ("swipe_mouse_Archive", "Pleat_Trash" …).
  std::function<void(const QString& name)> usageEvent;
};

class MessagesTableView : public KTableView {
 public:
  explicit MessagesTableView(const QRectF& frame = QRectF());

  void setHooks(MessagesTableHooks hooks) { hooks_ = std::move(hooks); }
  MessagesTableHooks& hooks() { return hooks_; }
  bool isClickInsideSelection(qint64 row) const { return isRowSelected(row); }
  // Menus shown empty are not shown: the table answers nullptr.
  KMenu* lastMenu() const { return lastMenu_; }

  // Option (or Meta) and a drag pull a row sideways: past kSwipeThreshold to the right it is
  // archived, to the left trashed; short of it the row springs back. The swipe acts on the
  // message its row held when it started, once.
  static constexpr double kSwipeThreshold = 70;
  static constexpr double kFlyOutSeconds = 0.4, kSpringBackSeconds = 0.2, kAbandonedSeconds = 0.3, kStillListedSeconds = 1.0;
  void setList(std::weak_ptr<MessageListController> list) { list_ = std::move(list); }
  bool isSwiping() const { return bool(swipe_); }
  // Where a row's cell stands (0 at rest; the swipe moves the cell inside its row view).
  double cellX(KTableRowView* view) const;
  double swipeOffset() const { return swipeX_; }

  // The trackpad's swipe, from the scroll view: moves the row under the pointer by `dx`; past
  // `early` of the width it completes at once. The end acts by `threshold`.
  bool swipesAllowedHere() const { return !hooks_.swipesAllowed || hooks_.swipesAllowed(); }
  void trackpadSwipe(qint64 row, double dx, double threshold, double early);
  void endTrackpadSwipe(double threshold);
  // A row left aside by a gesture that moved on to another row goes back to its place.
  void springBackAbandoned(qint64 rowUnderPointer);
  // A pinch on a row opens its message in a reader window.
  void openRowInReader(qint64 row);

  void mouseDown(QMouseEvent* event) override;
  void mouseDragged(QMouseEvent* event) override;
  void mouseUp(QMouseEvent* event) override;
  KMenu* menuForEvent(QContextMenuEvent* event) override;
  void keyDown(QKeyEvent* event) override;
  void drawBackgroundInClipRect(KCanvas& canvas, const QRectF& clipRect) override;
  std::optional<KTableDragImage> dragImage(const KTableDragImage& standard, QPointF location,
                                           KPasteboard& pasteboard) override;

 private:
  void beginSwipe(qint64 row, double x);
  KTableRowView* swipedRowView() const;
  void endSwipe(bool act, double threshold = kSwipeThreshold);
  bool moveSwipe(double dx);
  void springBack(KTableRowView* view, double seconds = kSpringBackSeconds, const KTiming& timing = KTiming::easeIn());
  void setCellX(KTableRowView* view, double x);
  void animateCellX(KTableRowView* view, double x, double seconds, const KTiming& timing);

  MessagesTableHooks hooks_;
  QPointer<KMenu> lastMenu_;  // a menu built per opening goes once it closes
  std::weak_ptr<MessageListController> list_;
  MessageListController::SwipeCapture swipe_;
  double swipeStartX_ = 0, swipeX_ = 0;
  bool swipeLabelMode_ = false;
  bool swipeByTrackpad_ = false;
  ListKey lastSwiped_;
  double lastSwipeEnd_ = -1e9;  // seconds on the scheduler's clock
  // "messageViewRedraw" redraws the table; "hideShowBodyView" gives it the keyboard when the
  // reading pane goes.
  NotificationCenter::Token redraw_, bodyView_;
};

}  // namespace skylark
