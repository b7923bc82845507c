// The conversation table: one column of message cells. A click selects a message and marks it
// read, a click on a header opens or closes it, Alt-click opens or closes all, a right click (or
// Ctrl-click) on a header shows the message's address menu, the right arrow opens or closes the
// selected message. It tells its controller which part of it is on screen. Main thread.
#pragma once

#include <memory>

#include "platform/ui/KTableView.h"

namespace skylark {

class BodyLayoutController;

class BodyTableView : public KTableView {
 public:
  static constexpr std::size_t kCellsKept = 24;
  explicit BodyTableView(const QRectF& frame);

  void setController(std::weak_ptr<BodyLayoutController> controller) { controller_ = std::move(controller); }
  // The right arrow ignores row 0, as the conversation always did (on by default).
  void setLiteralQuirks(bool on) { literalQuirks_ = on; }

  // The row and whether the point (in the table) lies on its header; -1 off the rows.
  struct Hit {
    qint64 row = -1;
    bool header = false;
  };
  Hit hitTest(QPointF point) const;

  void Selectx(QPointF point, Qt::KeyboardModifiers modifiers);
  void Menu(QPointF point, QPoint globalPosition);

  void tileVisibleRect(const QRectF& visibleRect) override;
  void mouseDown(QMouseEvent* event) override;
  KMenu* menuForEvent(QContextMenuEvent* event) override;
  void keyDown(QKeyEvent* event) override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::weak_ptr<BodyLayoutController> controller_;
  bool literalQuirks_ = true;
};

}  // namespace skylark
