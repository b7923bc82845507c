// A Qt animation driver stepped by the scheduler's manual advances.
#include "platform/ui/KAnimatorTestDriver.h"

#include "platform/ui/KScheduler.h"

#include <chrono>

namespace skylark {

KAnimatorTestDriver::KAnimatorTestDriver(KScheduler& scheduler)
    : scheduler_(scheduler), origin_(scheduler.now()) {
  install();
  hook_ = scheduler_.addAdvanceHook([this] { advance(); });
}

KAnimatorTestDriver::~KAnimatorTestDriver() {
  scheduler_.removeAdvanceHook(hook_);
  uninstall();
}

qint64 KAnimatorTestDriver::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(scheduler_.now() - origin_).count();
}

}  // namespace skylark
