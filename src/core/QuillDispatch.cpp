// Main-thread dispatch over the foundation's main queue; the waiting form is bounded, so a main
// thread that waits for the caller costs the caller its block, never a deadlock.
#include "core/QuillDispatch.h"

#include "core/LogSink.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ThreadFaults.h"

namespace skylark {

void QuillDispatch::DispatchOnMainThread(Block block) {
  if (!block) return;
  MainQueue::shared()->runOrPost(std::move(block));
}

bool QuillDispatch::DispatchOnMainThreadWait(const Block& block, std::chrono::milliseconds limit) {
  if (!block) return true;
  // On the main thread the block runs inline: a caller there believes it waits from elsewhere.
  if (MainQueue::isMainThread()) ThreadFaults::checkWait(QStringLiteral("itself (a main-thread dispatch that waits)"));
  if (MainQueue::shared()->syncWithin(block, *Clock::system(), limit)) return true;
  SystemLog(kLogWordError, QStringLiteral("Main-thread wait gave up after %1 ms; the block was dropped").arg(limit.count()));
  return false;
}

bool DispatchOnMainThreadSync(const Block& block) { return QuillDispatch::DispatchOnMainThreadWait(block); }

}  // namespace skylark
