// The kit's window: a top-level widget with the window system's own decorations whose content is
// a root KView. "Main" and "key" are one notion here, the active window; sizes are in points.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QScreen;

namespace skylark {

class KView;

class KWindow : public QWidget {
  Q_OBJECT
 public:
  // contentRect: the content's size, and its position on the screen as a wish.
  explicit KWindow(const QRectF& contentRect = QRectF(0, 0, 800, 600), QWidget* parent = nullptr,
                   Qt::WindowFlags flags = Qt::Window);
  ~KWindow() override;

  // The root view; it always spans the content area.
  KView* contentView() const { return content_; }
  // The old content view is deleted; the new one is given the content area.
  virtual void setContentView(KView* view);

  // A menu bar across the window's top, above the content view (which takes the rest); the
  // window takes it over. Null removes it.
  void setMenuBar(QWidget* bar);
  QWidget* menuBar() const { return menuBar_; }

  // The content rectangle on the screen. Decorations belong to the window system and are not
  // counted, so the frame's size is the content's size.
  QRectF frame() const;
  // The size is applied within the minimum size and the screen's available width; the position
  // is only a request (some window systems place windows themselves), so read frame() after.
  void setFrame(const QRectF& frame, bool display = true);
  QSizeF minSize() const;
  void setMinSize(QSizeF size);  // may change at any time; a smaller window grows to it
  // The width a request may have on this window's screen.
  double availableScreenWidth() const;

  QPointF midpoint() const;
  void setMidpoint(QPointF centre);

  bool isKeyWindow() const { return isActiveWindow(); }
  bool isMainWindow() const { return isActiveWindow(); }
  void makeKeyAndOrderFront();
  void orderOut() { hide(); }
  // The application is active while the window system says so (one of its windows has focus).
  static bool applicationIsActive();
  // The active kit window, or the last one that was active while it is still shown.
  static KWindow* mainWindow();

  bool windowIsFullScreen() const { return isFullScreen(); }
  void toggleFullScreen();

  // Whether a window can show what lies behind it: a compositor on X11, always elsewhere.
  static bool translucencyAvailable();

 signals:
  void didBecomeKey();
  void didResignKey();
  void didResize();
  // The window moved to another screen; its colour profile is that screen's, so a new profile
  // comes with this too.
  void screenChanged();
  void backingScaleChanged(double ratio);
  void colorProfileChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void placeContent();
  void watchScreen();
  void watchRatioOf(QScreen* screen);
  void checkRatio();

  KView* content_ = nullptr;
  QPointer<QWidget> menuBar_;
  double lastRatio_ = 0;
  QMetaObject::Connection screenConnection_, ratioConnection_;
};

}  // namespace skylark
