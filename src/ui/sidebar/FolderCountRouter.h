// Count changes of folders on their way to the cells that show them. A sync burst posts thousands
// of changes from the back ends' threads; the router keeps only the latest texts per folder and
// hands them over once a frame, on the main thread, to the tables that hold the folder, which
// repaint only that folder's cell. A poster never waits for the main thread.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

struct FolderCounts {
  QString unread;
  QString count;
};

class FolderCountRouter {
 public:
  using Batch = QHash<FolderKey, FolderCounts>;
  using Listener = std::function<void(const Batch&)>;
  static constexpr int kFrameMs = 16;

  FolderCountRouter();
  ~FolderCountRouter();

  // Any thread; returns at once. The texts replace whatever is pending for the folder.
  void post(const FolderKey& key, const QString& unread, const QString& count);
  // Main thread. Listeners are called in the order added.
  std::uint64_t addListener(Listener listener);
  void removeListener(std::uint64_t id);
  // Main thread: delivers what is pending now (the frame's flush; tests and benchmarks).
  void flush();
  std::size_t pendingCount() const;
  std::uint64_t flushes() const { return flushes_; }

 private:
  mutable std::mutex mutex_;
  Batch pending_;
  bool scheduled_ = false;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
  std::uint64_t nextId_ = 1;
  std::uint64_t flushes_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace skylark
