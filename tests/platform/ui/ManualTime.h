// Test fixture pieces for the widget kit: the shared scheduler on a manual clock for the length of
// a test, with broken threading rules and error lines recorded instead of stopping the program.
#pragma once

#include "platform/foundation/FakeClock.h"
#include "platform/ui/KScheduler.h"

#include <QStringList>

#include <mutex>

namespace skylark::testing {

class ManualTime {
 public:
  ManualTime() : clock_(KScheduler::shared().useManualClock()) {
    oldFault_ = KScheduler::shared().setFaultHandler([this](const QString& line) { record(faults_, line); });
    oldLine_ = KScheduler::shared().setErrorLineHandler([this](const QString& line) { record(lines_, line); });
  }
  ~ManualTime() {
    KScheduler::shared().setFaultHandler(oldFault_);
    KScheduler::shared().setErrorLineHandler(oldLine_);
    KScheduler::shared().useSystemClock();
  }
  ManualTime(const ManualTime&) = delete;
  ManualTime& operator=(const ManualTime&) = delete;

  template <class D>
  void advance(D step) { KScheduler::shared().advance(step); }
  FakeClock& clock() { return *clock_; }
  QStringList faults() const { std::lock_guard lock(mutex_); return faults_; }
  QStringList errorLines() const { std::lock_guard lock(mutex_); return lines_; }

 private:
  void record(QStringList& into, const QString& line) {
    std::lock_guard lock(mutex_);
    into << line;
  }
  std::shared_ptr<FakeClock> clock_;
  KScheduler::FaultHandler oldFault_, oldLine_;
  mutable std::mutex mutex_;
  QStringList faults_, lines_;
};

}  // namespace skylark::testing
