// The row reads' batching: one batch in flight, the next gathered meanwhile.
#include "ui/list/view/RowDetailReads.h"

#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "ui/list/view/MessageCellView.h"

namespace skylark {

struct RowDetailReads::State {
  struct Ask {
    QPointer<MessageCellView> cell;
    LightModelPtr message;
  };
  std::shared_ptr<DispatchQueue> worker;
  // Main thread only.
  QList<Ask> waiting;
  bool flushQueued = false, reading = false;
  int batches = 0;

  static void queueFlush(const std::shared_ptr<State>& self) {
    if (self->flushQueued || self->reading || self->waiting.isEmpty()) return;
    self->flushQueued = true;
    // After the drawing under way: every row of this frame is in the batch.
    MainQueue::shared()->async([weak = std::weak_ptr<State>(self)] {
      if (const auto state = weak.lock()) flush(state);
    });
  }

  static void flush(const std::shared_ptr<State>& self) {
    self->flushQueued = false;
    if (self->reading || self->waiting.isEmpty()) return;
    self->reading = true;
    ++self->batches;
    QList<LightModelPtr> messages;
    messages.reserve(self->waiting.size());
    for (const Ask& a : std::as_const(self->waiting)) messages << a.message;
    QList<Ask> batch = std::exchange(self->waiting, {});
    self->worker->async([weak = std::weak_ptr<State>(self), messages, batch = std::move(batch)]() mutable {
      QList<bool> read;
      read.reserve(messages.size());
      for (const LightModelPtr& m : messages) read << readRowDetails(*m);
      MainQueue::shared()->async([weak, batch = std::move(batch), read = std::move(read)] {
        const auto state = weak.lock();
        if (!state) return;
        state->reading = false;
        for (qsizetype i = 0; i < batch.size(); ++i) {
          const Ask& a = batch[i];
          if (read[i] && a.cell && a.cell->message() == a.message) a.cell->Refreshx();
        }
        queueFlush(state);
      });
    });
  }
};

RowDetailReads::RowDetailReads(std::shared_ptr<DispatchQueue> worker) : state_(std::make_shared<State>()) {
  state_->worker = worker ? std::move(worker) : ConcurrentQueue::global();
}

RowDetailReads::~RowDetailReads() = default;

void RowDetailReads::ask(MessageCellView* cell, const LightModelPtr& message) {
  if (!cell || !message) return;
  QList<State::Ask>& waiting = state_->waiting;
  // A row drawn twice in a frame, or a reused cell drawn for a message asked already, asks once.
  for (State::Ask& a : waiting) {
    if (a.message == message) {
      a.cell = cell;
      State::queueFlush(state_);
      return;
    }
  }
  if (waiting.size() >= kMaxWaiting) waiting.removeFirst();
  waiting.append({cell, message});
  State::queueFlush(state_);
}

qsizetype RowDetailReads::waiting() const { return state_->waiting.size(); }
int RowDetailReads::batches() const { return state_->batches; }

bool RowDetailReads::readRowDetails(LightModel& message) {
  // Kept by the store's caches and the thread map.
  (void)message.ExtendPartialMessage();
  (void)message.ExtendMessageFull();
  (void)message.ThreadForMessageModelLight();
  LightModel::DetailsFromMemory check;  // a row the store has no more is not asked again
  (void)message.ExtendPartialMessage();
  (void)message.ExtendMessageFull();
  (void)message.ThreadForMessageModelLight();
  return !check.missed();
}

}  // namespace skylark
