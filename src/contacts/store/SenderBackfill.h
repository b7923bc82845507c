// Gives the stored messages of one account their senders' ids: earlier builds stored every
// message with id 0, so "messages from this sender" found nothing among them. It walks the
// message rows still at 0 in chunks, asks the address store for the chunk's ids at once, and
// writes each chunk in one transaction of its shard, then into the records in memory. What a
// kill interrupts is taken up at the next start: the rows done carry their ids and are not read
// again. Runs on a worker, never the main thread.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace skylark {

class AccountStore;
class StoreSenders;

class SenderBackfill {
 public:
  static constexpr int kChunk = 2000;
  // The page cache of a shard while its rows are walked (8 MB of 4-KB pages).
  static constexpr qint64 kChunkCachePages = 2000;
  struct Result {
    qint64 updated = 0;  // rows given an id
    qint64 chunks = 0;   // transactions committed
    bool stopped = false;  // ended early by `stop`: rows may be left
  };
  struct Hooks {
    // Asked before each chunk; the walk ends early when it answers true.
    std::function<bool()> stop;
    // Called inside a chunk's transaction after each row it wrote (the tests of a kill).
    std::function<void(qint64 written)> written;
  };
  static Result run(AccountStore& store, StoreSenders& senders, const Hooks& hooks = {});
};

}  // namespace skylark
