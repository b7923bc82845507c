// The program's undo stack for changes to messages: entries of (target, action, record) with an
// action name, living on the main thread. An entry registered while an undo runs becomes the
// redo entry, one registered while a redo runs an undo entry, so redoing what was undone re-runs
// the same action on the inverse record. Registrations from other threads are queued to the main
// thread. A key held down repeats its command; within 250 ms of the last one it counts once. An
// action that fails drops its entry and says why; entries whose messages went elsewhere are
// pruned.
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/OpModel.h"

namespace skylark {

class Clock;

// What an undo or redo of one entry came to.
struct UndoOutcome {
  bool done = false;
  QString failure;  // for the user, when not done
};

class UndoStack : public std::enable_shared_from_this<UndoStack> {
 public:
  using Action = std::function<UndoOutcome(const OpModelPtr&)>;
  // Said to the user: a failed undo or redo, and why.
  using Notice = std::function<void(const QString&)>;

  static std::shared_ptr<UndoStack> create(std::shared_ptr<Clock> clock = {});

  // Files an entry: on the main thread at once (as a redo entry while undoing), from any other
  // thread queued to the main thread as an undo entry. `name` is what the menu shows after
  // "Undo " or "Redo ".
  void registerUndo(const void* target, Action action, const OpModelPtr& record, const QString& name);
  // Files one entry for several records (a rule run by hand): its undo runs `action` on each,
  // and what those register meanwhile becomes one redo entry of the same name, so one Ctrl+Z
  // takes back the whole run and one Redo does it again. Threads as registerUndo.
  void registerUndoGroup(const void* target, Action action, const QList<OpModelPtr>& records, const QString& name);

  // Main thread only.
  bool canUndo() const;
  bool canRedo() const;
  QString undoMenuTitle() const;  // "Undo Move 3 messages Inbox -> Archive", or "Undo"
  QString redoMenuTitle() const;
  QString undoActionName() const;
  QString redoActionName() const;
  // Runs the newest entry's action; false when nothing ran (empty, a repeat within 250 ms, or
  // the action failed: its entry is gone then and the notice says so).
  bool undo();
  bool redo();
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }
  // Drops the entries whose record `gone` says is no longer there to act on.
  void prune(const std::function<bool(const OpModelPtr&)>& gone);
  void removeAllActionsWithTarget(const void* target);
  void clear();
  qsizetype undoCount() const { return undo_.size(); }
  qsizetype redoCount() const { return redo_.size(); }
  QList<OpModelPtr> undoRecords() const;  // newest last
  // Undo entries filed so far, ever growing (any thread): what came later than a moment is told
  // by comparing this count with the one read then.
  quint64 filed() const { return filed_.load(); }

  void setNotice(Notice notice) { notice_ = std::move(notice); }
  // Called after every change, for the menus' titles.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  static constexpr std::chrono::milliseconds kRepeatWindow{250};

 private:
  struct Entry {
    const void* target = nullptr;
    Action action;
    OpModelPtr record;
    QString name;
    QList<OpModelPtr> group;  // a group entry's records (the first is `record`); empty otherwise
  };
  explicit UndoStack(std::shared_ptr<Clock> clock);
  void file(Entry entry, bool fromMainThread);
  bool run(QList<Entry>& from, bool undoing);
  bool isRepeat();
  void changed();

  std::shared_ptr<Clock> clock_;
  QList<Entry> undo_, redo_;
  bool undoing_ = false, redoing_ = false;
  std::atomic<quint64> filed_{0};
  // While a group entry runs: what its records register, gathered into its counterpart.
  bool gathering_ = false;
  Entry gathered_;
  bool hasLast_ = false;
  std::chrono::nanoseconds last_{0};
  Notice notice_;
  std::function<void()> changed_;
};

}  // namespace skylark
