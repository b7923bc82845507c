// Shared pieces of the core tests: a captured log and build switches put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/Const.h"
#include "core/LogSink.h"

namespace skylark::testing {

// Captures every console line of the test and restores the switches the test may change.
class CapturedLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Const& c = Const::sharedConst();
    savedTest_ = c.test();
    savedLoggy_ = c.loggy();
    savedTrack_ = c.track();
    savedLoggyConn_ = c.loggyConn();
  }
  void TearDown() override {
    Const& c = Const::sharedConst();
    c.setTest(savedTest_);
    c.setLoggy(savedLoggy_);
    c.setTrack(savedTrack_);
    c.setLoggyConn(savedLoggyConn_);
  }
  QStringList lines() const { return sink_->lines(); }

  std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
  ScopedLogSink scope_{sink_};

 private:
  bool savedTest_ = false, savedLoggy_ = false, savedTrack_ = false, savedLoggyConn_ = false;
};

}  // namespace skylark::testing
