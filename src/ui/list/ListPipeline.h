// The one road into the list: which records a folder stands for, which of them belong there
// (membership, quick filters, the global search's text, date and folder stages), one sort and the
// folding of conversations. A load runs it over the whole folder; a merge of new mail runs the
// same tests over the new records only. Runs on the list's queue from a captured FilterState.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

#include "ui/list/FilterState.h"
#include "ui/list/ListPorts.h"
#include "ui/list/ListSnapshot.h"
#include "ui/list/SearchCache.h"

namespace skylark {

struct ListLoad {
  ListSnapshot::Ptr snapshot;  // null: the list keeps what it shows (no folder)
  bool localSendingUpdate = false;  // the load read local copies of outgoing mail
  bool searchTruncated = false;
  QStringList consoleLines;
  // Where the time went, in nanoseconds.
  qint64 gatherNs = 0, testNs = 0, sortNs = 0, buildNs = 0;
  qint64 swapNs = 0;  // the main thread's step that shows it
  std::size_t candidates = 0;
};

class ListPipeline {
 public:
  ListPipeline(std::shared_ptr<const FilterState> state, const ListEnvironment& environment, const LocalCopies& local,
               SearchCache& search);

  // The whole folder.
  ListLoad load();
  // The records of `records` that belong in the list, as rows; `keep` receives their records.
  // Only records of the folder's own accounts can belong.
  std::vector<ListRow> admit(const QList<LightModelPtr>& records, QList<LightModelPtr>* keep);
  // Whether a record belongs in the list (flag changes, merges).
  bool admits(const LightModelPtr& record);

  // The rows a load or a merge reads the details of on the list's queue, the first in order: the
  // main thread draws them from memory and never waits for the store.
  static constexpr std::size_t kDetailsAhead = 48;  // within the store's smallest detail cache
  // Reads the records' details into the store's caches (off the main thread), for rows about to
  // be drawn.
  static void readDetails(const std::vector<LightModel*>& records);

  const FilterState& state() const { return *state_; }

 private:
  struct AccountFacts;
  AccountFacts factsFor(const ListAccount& account) const;
  bool test(LightModel& record, const AccountFacts& facts) const;
  QList<LightModelPtr> gatherAccount(const ListAccount& account, ListLoad& load) const;

  std::shared_ptr<const FilterState> state_;
  const ListEnvironment& environment_;
  const LocalCopies& local_;
  SearchCache& search_;
  std::shared_ptr<const SearchMatches> matches_;
  QList<std::pair<qint64, qint64>> dates_;
  QList<FolderPtr> folderTokens_;
  bool emptySearch_ = false;
  std::shared_ptr<QHash<qint64, AccountFacts>> facts_;  // of the folder's accounts, made on first use
};

}  // namespace skylark
