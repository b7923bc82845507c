// A queue whose blocks run only when the test says, on the thread that says so: what a block
// queued just before its object went does when it runs after.
#pragma once

#include "platform/foundation/DispatchQueue.h"

#include <QList>

namespace skylark::testing {

class HeldQueue final : public DispatchQueue {
 public:
  HeldQueue() : DispatchQueue(QStringLiteral("held"), QueuePriority::Background) {}
  void async(Block block) override { blocks << std::move(block); }
  void sync(const Block& block) override { block(); }
  // Runs the first block held; false when none is.
  bool runNext() {
    if (blocks.isEmpty()) return false;
    const Block block = blocks.takeFirst();
    CurrentScope scope(this);
    block();
    return true;
  }
  QList<Block> blocks;
};

}  // namespace skylark::testing
