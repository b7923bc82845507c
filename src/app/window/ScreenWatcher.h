// Keeps the main window inside its screen: when the window moves to another screen, or its
// screen's size, free area or resolution changes, the fitting runs on a later turn of the main
// loop, on the window's size at that moment.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QScreen;
class QWidget;

namespace skylark {

class ScreenWatcher : public QObject {
  Q_OBJECT
 public:
  explicit ScreenWatcher(QWidget* window);

  // Queues one fitting on the main queue and returns at once.
  void handleScreenChanges();
  // The fitting itself.
  void fit();

 private:
  void watch(QScreen* screen);

  QPointer<QWidget> window_;
  QList<QMetaObject::Connection> screenConnections_;
};

}  // namespace skylark
