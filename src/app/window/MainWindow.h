// The main window: the root view with its account bar and three-pane split, and the reading
// pane's conversation, attached once the first frame is on screen so it never delays it.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/KWindow.h"

namespace skylark {

class AppLogic;
class BodyView;
class MainView;

class MainWindow : public KWindow {
  Q_OBJECT
 public:
  explicit MainWindow(std::shared_ptr<AppLogic> logic, QWidget* parent = nullptr);
  ~MainWindow() override;

  MainView* mainView() const { return mainView_; }
  // Null until the first frame has been painted.
  BodyView* readingView() const { return reading_; }
  bool firstFrameDone() const { return firstFrameDone_; }
  // Asked when the window is about to close; false keeps it open.
  void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }

 signals:
  void firstFrame();
  // Emitted once the reading pane has its conversation (ok is false without one).
  void readingPaneLoaded(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void makeReadingView();
  void focusList();

  std::shared_ptr<AppLogic> logic_;
  MainView* mainView_ = nullptr;
  BodyView* reading_ = nullptr;
  bool firstFrameDone_ = false;
  std::function<bool()> closeHandler_;
};

}  // namespace skylark
