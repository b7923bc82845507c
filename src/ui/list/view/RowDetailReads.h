// The reads behind rows drawn before their records were in memory. A cell that drew without a
// detail (its preview, its addresses, the members of its thread) asks here; the asks of one
// frame are read together on a worker, once, and each cell still showing its message is drawn
// again. The asks waiting are bounded: past the bound the oldest give way (a row drawn again
// asks again), so scrolling fast over a folder no one has read never piles up work.
#pragma once

#include <QList>
#include <QPointer>

#include <memory>

#include "model/LightModel.h"

namespace skylark {

class DispatchQueue;
class MessageCellView;

class RowDetailReads {
 public:
  static constexpr qsizetype kMaxWaiting = 256;  // more than any screen shows rows

  // `worker` runs the reads (the shared concurrent queue when null).
  explicit RowDetailReads(std::shared_ptr<DispatchQueue> worker = {});
  ~RowDetailReads();
  RowDetailReads(const RowDetailReads&) = delete;
  RowDetailReads& operator=(const RowDetailReads&) = delete;

  // On the main thread: `cell` is drawn again once `message`'s details are in memory, if it
  // still shows that message then.
  void ask(MessageCellView* cell, const LightModelPtr& message);

  // For tests: the asks not yet handed to a worker, and the batches handed so far.
  qsizetype waiting() const;
  int batches() const;

  // Reads what a row draws of `message` into memory; true when it is all there now (false for a
  // record the store has no more).
  static bool readRowDetails(LightModel& message);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace skylark
