// Helpers of the end-to-end application tests: a visible top-level window found by its title,
// and the main queue pumped until a condition holds.
#pragma once

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <functional>

#include "platform/foundation/MainQueue.h"

namespace skylark::testing {

inline QWidget* visibleWindowTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

inline bool pump(const std::function<bool()>& done, int seconds = 60) {
  return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(seconds));
}

}  // namespace skylark::testing
