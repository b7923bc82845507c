// The shared way for background code to run a piece of work on the main thread, either handing it
// over or waiting until it has run. Calls on the main thread run the work at once, inside the call.
#pragma once

#include <chrono>

#include "platform/foundation/DispatchQueue.h"

namespace skylark {

class QuillDispatch {
 public:
  QuillDispatch() = delete;

  // On the main thread the block runs before the call returns, ahead of blocks still queued there;
  // elsewhere it is queued on the main queue (blocks run in the order queued) and the call returns
  // at once. An empty block is ignored.
  static void DispatchOnMainThread(Block block);

  // Runs the block on the main thread and answers true once it has run (at once on the main
  // thread). From a background thread the wait is limited (kMainWaitLimit): a wait without a limit
  // deadlocks for good whenever the main thread itself waits for the caller. When the limit runs
  // out before the main thread took the block, the block is dropped (it never runs, so it may use
  // the caller's stack), an error line is written and the answer is false. An empty block is
  // ignored (true).
  [[nodiscard]] static bool DispatchOnMainThreadWait(const Block& block, std::chrono::milliseconds limit = kMainWaitLimit);

  static constexpr std::chrono::milliseconds kMainWaitLimit{5000};
};

// The same waiting form as a plain function, for code that has no use for the class.
[[nodiscard]] bool DispatchOnMainThreadSync(const Block& block);

}  // namespace skylark
