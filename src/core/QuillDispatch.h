// The shared way for background code to run a piece of work on the main thread, either handing it
// over or waiting until it has run. Calls on the main thread run the work at once, inside the call.
#pragma once

#include "platform/foundation/DispatchQueue.h"

namespace skylark {

class QuillDispatch {
 public:
  QuillDispatch() = delete;

  // On the main thread the block runs before the call returns, ahead of blocks still queued there;
  // elsewhere it is queued on the main queue (blocks run in the order queued) and the call returns
  // at once. An empty block is ignored.
  static void DispatchOnMainThread(Block block);

  // Returns only after the block has run on the main thread; no time-out. A caller must not wait
  // while the main thread waits for it (on a lock the caller holds, say). An empty block is ignored.
  static void DispatchOnMainThreadWait(const Block& block);
};

// The same waiting form as a plain function, for code that has no use for the class.
void DispatchOnMainThreadSync(const Block& block);

}  // namespace skylark
