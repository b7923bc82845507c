// The undo stack of changes to messages.
#include "ops/UndoStack.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"

#include <QStringList>

#include <utility>

namespace skylark {

// The constructor is private, so the stack is made here and is held by a shared_ptr from the
// start. The registrations rely on that: weak_from_this gives an empty pointer for an object no
// shared_ptr owns, and queued entries would be dropped. A null clock means the system clock.
std::shared_ptr<UndoStack> UndoStack::create(std::shared_ptr<Clock> clock) {
  return std::shared_ptr<UndoStack>(new UndoStack(clock ? std::move(clock) : Clock::system()));
}

UndoStack::UndoStack(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void UndoStack::registerUndo(const void* target, Action action, const OpModelPtr& record, const QString& name) {
  if (!action || !record) return;
  Entry entry{target, std::move(action), record, name, {}};
  if (MainQueue::isMainThread()) return file(std::move(entry), true);
  // The queued work holds the stack weakly: it doesn't prolong the stack's life, and an entry that
  // arrives after its end is dropped.
  std::weak_ptr<UndoStack> weak = weak_from_this();
  MainQueue::shared()->async([weak, entry = std::move(entry)]() mutable {
    // False although this runs on the main thread: the flag tells where the registration was made,
    // so an entry queued from elsewhere is not taken for the counterpart of a running undo.
    if (const auto self = weak.lock()) self->file(std::move(entry), false);
  });
}

void UndoStack::registerUndoGroup(const void* target, Action action, const QList<OpModelPtr>& records, const QString& name) {
  // Null records are left out; a group with none left files nothing.
  QList<OpModelPtr> kept;
  for (const OpModelPtr& r : records)
    if (r) kept << r;
  if (!action || kept.isEmpty()) return;
  Entry entry{target, std::move(action), kept.first(), name, kept};
  if (MainQueue::isMainThread()) return file(std::move(entry), true);
  std::weak_ptr<UndoStack> weak = weak_from_this();
  MainQueue::shared()->async([weak, entry = std::move(entry)]() mutable {
    if (const auto self = weak.lock()) self->file(std::move(entry), false);
  });
}

void UndoStack::file(Entry entry, bool fromMainThread) {
  // While run works through a group, what its records register is merged into one entry. The first
  // registration gives the target and action for all; the name was set by run. Three records
  // registering one inverse each make one entry with a group of three.
  if (fromMainThread && gathering_ && (undoing_ || redoing_)) {
    if (!gathered_.action) {
      gathered_.target = entry.target;
      gathered_.action = std::move(entry.action);
      gathered_.record = entry.record;
    }
    gathered_.group << entry.group;
    if (entry.group.isEmpty()) gathered_.group << entry.record;
    return;
  }
  // Only a registration made inside the running undo (or redo) is its counterpart; one that was
  // queued from another thread meanwhile is a fresh change.
  if (fromMainThread && undoing_) {
    redo_ << std::move(entry);
  } else if (fromMainThread && redoing_) {
    // A redo's counterpart leaves redo_ as it is, so the older redo entries can still be run.
    undo_ << std::move(entry);
    ++filed_;
  } else {
    undo_ << std::move(entry);
    ++filed_;
    // A fresh change ends the redo history, whose entries followed from the state before it.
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

// The time is stored for repeats too, so the window slides: calls at 0, 200 and 400 ms run once,
// since each is 200 ms after the one before. Undo and redo share the window.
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
  // Tested before isRepeat, so a call on an empty list doesn't start the window. An action that
  // calls undo or redo itself gets false.
  if (from.isEmpty() || undoing_ || redoing_) return false;
  if (isRepeat()) return false;
  // Taken off before the action runs, so a failed entry is already gone.
  Entry entry = from.takeLast();
  (undoing ? undoing_ : redoing_) = true;
  UndoOutcome outcome;
  if (entry.group.isEmpty()) {
    outcome = entry.action(entry.record);
  } else {
    gathering_ = true;
    gathered_ = Entry{};
    gathered_.name = entry.name;
    QStringList failures;
    // A failing record doesn't stop the rest, and one success makes the whole group done.
    for (const OpModelPtr& r : entry.group) {
      const UndoOutcome one = entry.action(r);
      outcome.done = outcome.done || one.done;
      if (!one.done && !one.failure.isEmpty()) failures << one.failure;
    }
    gathering_ = false;
    outcome.failure = failures.join(QLatin1Char(' '));
    if (!gathered_.group.isEmpty()) {
      gathered_.record = gathered_.group.first();
      (undoing ? redo_ : undo_) << std::exchange(gathered_, Entry{});
    }
  }
  (undoing ? undoing_ : redoing_) = false;
  if (!outcome.done && notice_) {
    notice_(outcome.failure.isEmpty() ? QStringLiteral("“%1” could not be %2.").arg(entry.name, undoing ? QStringLiteral("undone") : QStringLiteral("redone"))
                                      : outcome.failure);
  }
  // Called once the flags are reset, so the listener sees the finished state.
  changed();
  return outcome.done;
}

void UndoStack::prune(const std::function<bool(const OpModelPtr&)>& gone) {
  const qsizetype before = undo_.size() + redo_.size();
  bool shrunk = false;
  auto drop = [&](QList<Entry>& list) {
    // Backwards, so that removeAt doesn't shift entries still to be visited.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
      Entry& e = list[i];
      bool goes = false;
      if (e.group.isEmpty()) {
        goes = gone(e.record);
      } else {
        // A group goes with its last record; the others stay undoable together.
        const qsizetype had = e.group.size();
        e.group.removeIf([&](const OpModelPtr& r) { return gone(r); });
        // A group going from three records to two leaves the entry count unchanged, so the loss is
        // noted here for changed() to be called.
        shrunk = shrunk || e.group.size() != had;
        goes = e.group.isEmpty();
        // Keeps `record` the group's first, which may just have been removed.
        if (!goes) e.record = e.group.first();
      }
      if (goes) list.removeAt(i);
    }
  };
  drop(undo_);
  drop(redo_);
  if (shrunk || undo_.size() + redo_.size() != before) changed();
}

void UndoStack::removeAllActionsWithTarget(const void* target) {
  // Targets are compared by address and not dereferenced.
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
  // A group entry contributes its first record only.
  for (const Entry& e : undo_) out << e.record;
  return out;
}

void UndoStack::changed() {
  if (changed_) changed_();
}

}  // namespace skylark
