// Helpers of the tests that launch the program in a child of their own: a line said to the
// parent, and the launch brought up to where the account is registered and the outbox loaded.
#pragma once

#include <QApplication>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "AppTestWindows.h"
#include "accounts/AccountsController.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/outbox/AppOutbox.h"
#include "core/Logic.h"

namespace skylark::testing {

inline void sayToParent(const QByteArray& line) {
  std::fputs((line + '\n').constData(), stdout);
  std::fflush(stdout);
}

// Launches the delegate; the running controller once the account is registered and the outbox
// holds its rows. A launch that never gets there ends the child with a code saying where.
inline std::shared_ptr<AppLogic> launchedChild(AppDelegate& delegate) {
  QApplication::setQuitOnLastWindowClosed(false);
  int code = 0;
  if (!delegate.launch(&code)) std::exit(10 + code);
  const auto logic = std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic());
  if (!logic) std::exit(20);
  const bool up = pump([&] {
    const auto registry = logic->accounts();
    const auto box = logic->outbox();
    return registry && !registry->AllAccounts().isEmpty() && box && box->store() && logic->entryPoints();
  }, 120);
  if (!up) std::exit(21);
  return logic;
}

}  // namespace skylark::testing
