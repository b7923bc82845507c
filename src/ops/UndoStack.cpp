// The undo stack of changes to messages.
#include "ops/UndoStack.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

std::shared_ptr<UndoStack> UndoStack::create(std::shared_ptr<Clock> clock) {
  return std::shared_ptr<UndoStack>(new UndoStack(clock ? std::move(clock) : Clock::system()));
}

UndoStack::UndoStack(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void UndoStack::registerUndo(const void* target, Action action, const OpModelPtr& record, const QString& name) {
  if (!action || !record) return;
  Entry entry{target, std::move(action), record, name};
  if (MainQueue::isMainThread()) return file(std::move(entry), true);
  std::weak_ptr<UndoStack> weak = weak_from_this();
  MainQueue::shared()->async([weak, entry = std::move(entry)]() mutable {
    if (const auto self = weak.lock()) self->file(std::move(entry), false);
  });
}

void UndoStack::file(Entry entry, bool fromMainThread) {
  // Only a registration made inside the running undo (or redo) is its counterpart; one that was
  // queued from another thread meanwhile is a fresh change.
  if (fromMainThread && undoing_) {
    redo_ << std::move(entry);
  } else if (fromMainThread && redoing_) {
    undo_ << std::move(entry);
  } else {
    undo_ << std::move(entry);
    redo_.clear();
  }
  changed();
}

bool UndoStack::canUndo() const { return !undo_.isEmpty(); }
bool UndoStack::canRedo() const { return !redo_.isEmpty(); }
QString UndoStack::undoActionName() const { return undo_.isEmpty() ? QString() : undo_.last().name; }
QString UndoStack::redoActionName() const { return redo_.isEmpty() ? QString() : redo_.last().name; }

QString UndoStack::undoMenuTitle() const {
  return undo_.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo %1").arg(undoActionName());
}

QString UndoStack::redoMenuTitle() const {
  return redo_.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo %1").arg(redoActionName());
}

bool UndoStack::isRepeat() {
  const auto now = clock_->now();
  const bool repeat = hasLast_ && now - last_ < kRepeatWindow;
  hasLast_ = true;
  last_ = now;
  return repeat;
}

bool UndoStack::undo() { return run(undo_, true); }
bool UndoStack::redo() { return run(redo_, false); }

bool UndoStack::run(QList<Entry>& from, bool undoing) {
  if (from.isEmpty() || undoing_ || redoing_) return false;
  if (isRepeat()) return false;
  Entry entry = from.takeLast();
  (undoing ? undoing_ : redoing_) = true;
  const UndoOutcome outcome = entry.action(entry.record);
  (undoing ? undoing_ : redoing_) = false;
  if (!outcome.done && notice_) {
    notice_(outcome.failure.isEmpty() ? QStringLiteral("“%1” could not be %2.").arg(entry.name, undoing ? QStringLiteral("undone") : QStringLiteral("redone"))
                                      : outcome.failure);
  }
  changed();
  return outcome.done;
}

void UndoStack::prune(const std::function<bool(const OpModelPtr&)>& gone) {
  const qsizetype before = undo_.size() + redo_.size();
  auto drop = [&](QList<Entry>& list) { list.removeIf([&](const Entry& e) { return gone(e.record); }); };
  drop(undo_);
  drop(redo_);
  if (undo_.size() + redo_.size() != before) changed();
}

void UndoStack::removeAllActionsWithTarget(const void* target) {
  auto drop = [&](QList<Entry>& list) { list.removeIf([&](const Entry& e) { return e.target == target; }); };
  drop(undo_);
  drop(redo_);
  changed();
}

void UndoStack::clear() {
  undo_.clear();
  redo_.clear();
  changed();
}

QList<OpModelPtr> UndoStack::undoRecords() const {
  QList<OpModelPtr> out;
  for (const Entry& e : undo_) out << e.record;
  return out;
}

void UndoStack::changed() {
  if (changed_) changed_();
}

}  // namespace skylark
