// Turns the event loop until a condition holds, for benchmarks whose answers come through it.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace skylark::bench {

inline bool pumpUntil(const std::function<bool()>& done, qint64 limitMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

}  // namespace skylark::bench
