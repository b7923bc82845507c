// Waiting for a window to be up in a bench, the same way for a start and for its anchor.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace skylark::bench {

// Serves events as a program's own loop does, woken by each one (MainQueue::pumpUntil sleeps in
// 2-ms slices between looks, which a start would count). False after 30 s.
inline bool serveUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  QTimer tick;  // wakes the wait, so the bound holds
  tick.start(100);
  while (!done()) {
    if (t.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Shown: exposed by the window system (at once offscreen).
inline bool exposed(const QWidget& w) { return w.windowHandle() && w.windowHandle()->isExposed(); }

}  // namespace skylark::bench
