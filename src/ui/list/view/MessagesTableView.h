// The message list's table: a click selects at once (a click on a selected row clears the
// conversation's selection), the context menu selects the row under the pointer first, "="
// selects the senders' messages, the background is the theme's list colour or the empty state,
// and dragged messages show a stack of cards with their count.
#pragma once

#include <functional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KTableView.h"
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
};

class MessagesTableView : public KTableView {
 public:
  explicit MessagesTableView(const QRectF& frame = QRectF());

  void setHooks(MessagesTableHooks hooks) { hooks_ = std::move(hooks); }
  MessagesTableHooks& hooks() { return hooks_; }
  bool isClickInsideSelection(qint64 row) const { return isRowSelected(row); }
  // Menus shown empty are not shown: the table answers nullptr.
  KMenu* lastMenu() const { return lastMenu_; }

  void mouseDown(QMouseEvent* event) override;
  KMenu* menuForEvent(QContextMenuEvent* event) override;
  void keyDown(QKeyEvent* event) override;
  void drawBackgroundInClipRect(KCanvas& canvas, const QRectF& clipRect) override;
  std::optional<KTableDragImage> dragImage(const KTableDragImage& standard, QPointF location,
                                           KPasteboard& pasteboard) override;

 private:
  MessagesTableHooks hooks_;
  KMenu* lastMenu_ = nullptr;
  // "messageViewRedraw" redraws the table; "hideShowBodyView" gives it the keyboard when the
  // reading pane goes.
  NotificationCenter::Token redraw_, bodyView_;
};

}  // namespace skylark
