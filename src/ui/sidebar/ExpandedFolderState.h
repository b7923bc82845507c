// Which tree rows the user opened, per account shown in the account bar, kept across launches in
// a small versioned file of our own. Only the user's own expansions and collapses change it (a
// rebuild putting rows back open changes nothing); changes are written at most once a second,
// atomically (a temporary file renamed over the old one), off the main thread, and at the end.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "ui/sidebar/SidebarRecords.h"

namespace skylark {

class ExpandedFolderState {
 public:
  static constexpr int kWriteDelayMs = 1000;

  // An empty path keeps the state in memory only.
  explicit ExpandedFolderState(QString path);
  ~ExpandedFolderState();  // writes what is pending

  // A missing or damaged file gives an empty state.
  void load();
  const QSet<FolderKey>& expandedFor(qint64 account) const;
  // The user opened or closed a row while `account` was shown; schedules a write.
  void setExpanded(qint64 account, const FolderKey& folder, bool expanded);
  // Writes now what is pending (the end of the run).
  void flush();

  // The file's contents for a state (tests) and how many writes happened.
  static QByteArray encode(const QHash<qint64, QSet<FolderKey>>& state);
  static QHash<qint64, QSet<FolderKey>> decode(const QByteArray& data);
  std::uint64_t writes() const { return writes_->load(); }
  std::uint64_t lastWriteEnded() const { return writesDone_->load(); }

 private:
  void write();

  QString path_;
  QHash<qint64, QSet<FolderKey>> state_;
  bool pending_ = false;
  std::uint64_t timer_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> writes_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> writesDone_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
