// The activity window's rows, headless: one slot per account holding the newest snapshot its
// pool sent (the newest wins), and one apply posted to the main thread when none is pending, so
// a busy main thread never makes the pools wait or pile work up. While no window shows the rows
// the pools send nothing, and only a stopped pool's end is kept, so its rows go before the next
// showing. The rows keep the order users know: an account's first connection at the top, each
// later one right below that account's first row.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "accounts/ActivitySink.h"
#include "platform/foundation/Error.h"

namespace skylark {

class ActivityController final : public ActivitySink, public std::enable_shared_from_this<ActivityController> {
 public:
  // Puts work on the main thread without waiting; MainQueue's by default.
  using Poster = std::function<void(std::function<void()>)>;
  static std::shared_ptr<ActivityController> create(Poster poster = {});
  ActivityController(const ActivityController&) = delete;
  ActivityController& operator=(const ActivityController&) = delete;

  // ---- The pools' side, from any thread ----
  bool listening() const override { return visible_.load(); }
  void update(const QString& account, std::vector<ActivityRow> rows) override;
  void gone(const QString& account) override;

  // ---- The window's side, main thread ----
  // Showing applies what the slots hold at once; hiding stops the posts.
  void setVisible(bool visible);
  bool visible() const { return visible_.load(); }
  const std::vector<ActivityRow>& rows() const { return rows_; }
  // Heard after each apply that changed or may have changed what the rows say; one at a time.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
  // The window now showing the rows: a window closed a moment ago lives on until the event loop
  // deletes it, after its successor opened, so only the window attached last may hide the rows
  // or stop hearing them.
  void attach(const void* window, std::function<void()> changed);
  void setVisibleFor(const void* window, bool visible);
  void detach(const void* window);
  // Applies every slot sent since the last apply (the posted apply calls it).
  void applyPending();
  // Cancels the running operation of `row`; an error when the row runs none.
  [[nodiscard]] Error stop(qsizetype row);
  bool canStop(qsizetype row) const;

  // ---- What a row says ----
  static QString stateText(const ActivityRow& row);
  // "Waiting N " before the operation of a connected, unused connection; the pool index only
  // when asked (test builds).
  static QString operationText(const ActivityRow& row, bool withIndex = false);
  static QString folderText(const ActivityRow& row);
  static bool isIdle(const ActivityRow& row) { return row.sleep > 0; }

  // ---- Counters, for the tests and the bench ----
  qint64 posts() const { return posts_.load(); }
  qint64 appliedAccounts() const { return applied_; }
  std::size_t slotCount() const;

 private:
  explicit ActivityController(Poster poster);
  void postApply(std::unique_lock<std::mutex>& lock);
  void applyAccount(const QString& account, const std::vector<ActivityRow>& rows, bool gone);

  Poster poster_;
  std::atomic<bool> visible_{false};
  std::atomic<qint64> posts_{0};

  struct Slot {
    std::vector<ActivityRow> rows;
    bool dirty = false;
    bool gone = false;
    quint64 order = 0;  // when it was last sent: slots are applied in the order they came
  };
  mutable std::mutex mutex_;
  std::map<QString, Slot> slots_;  // guarded by mutex_
  bool posted_ = false;            // guarded by mutex_
  quint64 order_ = 0;              // guarded by mutex_

  // Main thread only.
  std::vector<ActivityRow> rows_;
  std::function<void()> changed_;
  const void* window_ = nullptr;
  qint64 applied_ = 0;
};

}  // namespace skylark
