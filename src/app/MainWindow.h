// The main window: a three-pane split of sidebar, message list and reading pane.
#pragma once

#include <QMainWindow>

class QSplitter;
class QWebEngineView;

namespace skylark {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  QSplitter* split() const { return split_; }
  QWebEngineView* readingView() const { return reading_; }

 signals:
  // Emitted once the reading pane's page has finished loading (ok is false on failure).
  void readingPaneLoaded(bool ok);

 private:
  QSplitter* split_ = nullptr;
  QWebEngineView* reading_ = nullptr;
};

}  // namespace skylark
