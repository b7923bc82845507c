// A data folder of its own for one test: SKYLARK_HOME points at a temporary folder while it
// lives, and the shared controller is let go at its end.
#pragma once

#include "support/InstallKeyForTesting.h"
#include "core/Logic.h"

#include <QTemporaryDir>

namespace skylark::testing {

struct Home {
  QTemporaryDir dir;
  QByteArray old = qgetenv("SKYLARK_HOME");
  Home() { qputenv("SKYLARK_HOME", dir.path().toUtf8()); }
  ~Home() {
    Logic::setSharedLogic(skylark::testing::installKeyForTesting(), nullptr);
    if (old.isEmpty())
      qunsetenv("SKYLARK_HOME");
    else
      qputenv("SKYLARK_HOME", old);
  }
};

}  // namespace skylark::testing
