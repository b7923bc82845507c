// The window of every sheet and modal panel: a sheet is window-modal over the top of its parent,
// a modal panel application-modal and run in a local event loop until something stops it.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "platform/ui/KWindow.h"

class QEventLoop;

namespace skylark {

class Panel : public KWindow {
  Q_OBJECT
 public:
  enum Style : unsigned { kBorderless = 0, kTitled = 1 };
  // The code a modal loop ends with when it is stopped rather than answered.
  static constexpr int kModalStop = -1000;
  using Completion = std::function<void(int code)>;

  // A titled panel with that content rectangle.
  static Panel* initOneShot(const QRectF& contentRect);
  Panel(const QRectF& contentRect, unsigned styleMask, QWidget* parent = nullptr);
  ~Panel() override;

  unsigned styleMask() const { return style_; }
  // A borderless panel still takes keyboard input.
  bool canBecomeKeyWindow() const { return true; }
  bool canBecomeMainWindow() const { return true; }
  // Released when closed (the default) or when ordered out by a hide operation.
  bool isReleasedWhenClosed() const { return testAttribute(Qt::WA_DeleteOnClose); }
  void setReleasedWhenClosed(bool on) { setAttribute(Qt::WA_DeleteOnClose, on); }
  void setMovableByWindowBackground(bool on) { movable_ = on; }

  // Shows the panel as a sheet over the top of parent, modal for that window only; the
  // completion runs with the code that endSheet gives. Returns at once.
  void beginSheet(KWindow* parent, Completion completion);
  void endSheet(int code);
  KWindow* sheetParent() const { return sheetParent_; }
  bool isSheet() const { return bool(sheetParent_); }

  // Shows the panel application-modal and waits in a local event loop until stopModal.
  int runModal();
  void stopModal(int code);
  bool isRunningModal() const { return loop_ != nullptr; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void placeOverParent();

  unsigned style_;
  bool movable_ = false;
  QPointer<KWindow> sheetParent_;
  Completion completion_;
  QEventLoop* loop_ = nullptr;
  int code_ = 0;
};

// The application controller's sheet and panel operations, on the main thread.
// A titled panel around the view, released when closed, begun as a sheet on the reference window
// from the main queue (nothing when there is none); answered at once.
Panel* ShowPanel(KView* view, KWindow* referenceWin);
// A borderless or titled panel around the view, movable by its background, run application-modal;
// answered when the modal loop has ended. The panel is released once control is back in the loop.
QPointer<Panel> ShowModalPanel(KView* view, bool borderless = false, const QString& title = QString());
// End the sheet of that window with code 1 (or the modal loop) and order the window out; nothing
// for a null window.
void HideSheetPanel(QWidget* window);
void HideModalPanel(QWidget* window);

}  // namespace skylark
