// The animation driver for tests: Qt's animations (the animator's among them) see the scheduler's
// manual clock as their time and take one step every time the test moves that clock on.
#pragma once

#include "platform/foundation/Clock.h"

#include <QAnimationDriver>

#include <cstdint>

namespace skylark {

class KScheduler;

class KAnimatorTestDriver final : public QAnimationDriver {
 public:
  // Installs itself for the main thread's animations; the scheduler should be on its manual clock.
  explicit KAnimatorTestDriver(KScheduler& scheduler);
  ~KAnimatorTestDriver() override;  // uninstalls itself

  qint64 elapsed() const override;  // milliseconds of the scheduler's clock since installation

 private:
  KScheduler& scheduler_;
  Clock::Duration origin_;
  std::uint64_t hook_ = 0;
};

}  // namespace skylark
