// A tracking area: a rectangle of a view that reports the pointer entering, leaving and moving in
// it. It follows the view's geometry, and every (re)installation tests where the pointer is and
// plays entered or exited, so a view made under a resting pointer learns of it without a move.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <functional>

class QWidget;

namespace skylark {

class KTrackingArea final : public QObject {
 public:
  enum Option : unsigned {
    MouseEnteredAndExited = 0x01,
    MouseMoved = 0x02,
    ActiveInKeyWindow = 0x20,
    ActiveAlways = 0x80,
    InVisibleRect = 0x200,  // the rectangle is the view's bounds, whatever it was made with
  };
  struct Handlers {
    std::function<void()> entered;
    std::function<void()> exited;
    std::function<void(const QPointF& location)> moved;  // view coordinates
  };
  // The owner's updateTrackingAreas: called whenever the view's geometry or window changes. It
  // may set a new rectangle; the replay follows it. Without one the rectangle keeps its place
  // (InVisibleRect: the new bounds).
  using Update = std::function<void(KTrackingArea& area)>;

  // Belongs to the view (its child) and is installed at once, replay included.
  KTrackingArea(QWidget* view, const QRectF& rect, unsigned options, Handlers handlers);
  ~KTrackingArea() override;

  QWidget* view() const { return view_; }
  QRectF rect() const { return rect_; }
  void setRect(const QRectF& rect) { rect_ = rect; }
  unsigned options() const { return options_; }
  void setUpdate(Update update) { update_ = std::move(update); }
  bool pointerInside() const { return inside_; }

  // Tests the pointer and plays entered (inside) or exited (outside), whatever was played before:
  // the owners' handlers ignore a repeat.
  void replay();
  // The owner's update, then the replay.
  void reinstall();

  // The pointer in view coordinates, read outside the event stream.
  static QPointF pointerLocation(const QWidget* view);
  // Tests: where the pointer is, in global coordinates (empty: the real cursor).
  static void setPointerLocator(std::function<QPoint()> locator);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool active() const;
  void moveTo(const QPointF& location, bool report);

  QWidget* view_;
  QRectF rect_;
  unsigned options_;
  Handlers handlers_;
  Update update_;
  bool inside_ = false;
};

}  // namespace skylark
