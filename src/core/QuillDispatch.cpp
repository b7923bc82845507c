// Main-thread dispatch over the foundation's main queue, whose waiting form keeps the main thread
// serving background waiters while it waits itself, so the two cannot deadlock on each other.
#include "core/QuillDispatch.h"

#include "platform/foundation/MainQueue.h"

namespace skylark {

void QuillDispatch::DispatchOnMainThread(Block block) {
  if (!block) return;
  MainQueue::shared()->runOrPost(std::move(block));
}

void QuillDispatch::DispatchOnMainThreadWait(const Block& block) {
  if (!block) return;
  MainQueue::shared()->sync(block);
}

void DispatchOnMainThreadSync(const Block& block) { QuillDispatch::DispatchOnMainThreadWait(block); }

}  // namespace skylark
