// The message list's controller (Logic knows it as its MessageLayoutController): the state that
// decides what the list shows, captured on the main thread into a FilterState for each load; the
// loads on the list's serial queue and their swap into the table in one main-thread step; the
// one merge path of new mail, removals and flag changes; the selection bookkeeping with mark on
// selection; the double click; selecting a given message; the global search's entry points; and
// the row height of each theme.
// Lives on the main thread: every setter and every call that changes what is shown is made there
// (calls that may come from other threads say so and move there themselves).
#pragma once

#include <QList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "app/logic/MessageListSeam.h"
#include "ui/list/FilterState.h"
#include "ui/list/LayoutController.h"
#include "ui/list/ListPipeline.h"
#include "ui/list/ListPorts.h"
#include "ui/list/MessageListUpdates.h"
#include "ui/list/SearchCache.h"

namespace skylark {

class SerialQueue;

class MessageListController : public LayoutController,
                              public MessageLayoutController,
                              public MessageListUpdates,
                              public std::enable_shared_from_this<MessageListController> {
 public:
  // Starts following the selected folder. `theme` is the theme in force at start.
  static std::shared_ptr<MessageListController> create(ListNeighbours neighbours, qint64 theme);
  ~MessageListController() override;

  // ---- Quick filters and search state (main thread) ----
  qint64 unreadFilter = 0, flaggedFilter = 0, attachFilter = 0, threadfilter = 0, flagFilter = 0;
  bool subjectSearch = true, bodySearch = true, emailSearch = true, attachmentSearch = false;
  bool globalSearching = false;
  QList<std::shared_ptr<SearchModel>> globalSearchArray;
  LightModelPtr toSelect;
  qint64 lastSelectedRow = 0;
  qint64 lastDirection = 0;

  bool isFiltering() const;
  bool isMultipleFiltering() const;
  void removeFiltersWithoutRefresh();
  void removeFilters();
  bool isSearching() const { return globalSearching; }
  bool isTempSearching() const { return tempSearching_.load(); }
  bool isSearchingOrFiltering() const { return isSearching() || isFiltering(); }
  bool isEmptable() const;
  bool isReady() const { return readyState_.load(); }
  // The last global search kept fewer matches than there were (All Accounts' cap).
  bool searchTruncated() const { return searchTruncated_.load(); }
  std::pair<qint64, qint64> visibleRows() const;

  // ---- Loading (any thread; the state is captured on the main thread) ----
  void RefreshMessageTableForSelectedFolder() override { RefreshMessageTableForSelectedFolder(true); }
  void RefreshMessageTableForSelectedFolder(bool animate);
  void RefreshTableMessage(const FolderPtr& folder, bool animate, bool clean);
  // The state a load of `folder` would read now (main thread).
  std::shared_ptr<FilterState> captureState(const FolderPtr& folder, bool clean) const;
  // Tests and benchmarks: runs `block` on the main thread once every load and merge asked for
  // so far has been shown (or dropped).
  void whenSettled(std::function<void()> block);
  quint64 generation() const { return requested_.load(); }
  // How often the store's full-text search ran (the cache's misses).
  int fullTextSearches() const { return search_.searchesRun(); }

  // ---- New mail, removals and flag changes (any thread) ----
  void AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override;
  void RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) override;
  void ReloadMessages(const QList<LightModelPtr>& records) override;
  // The reading pane's banner accepted new messages of the conversation being read: its row
  // shows the newest of them (main thread).
  void UpdateSelectedMessageThreadWithNewOne(const QList<LightModelPtr>& accepted);
  // The reading pane, made after the list (main thread, before any mail arrives).
  void setConversation(std::shared_ptr<ListConversation> conversation);

  // ---- Swipes (main thread) ----
  // The message a swipe acts on, captured when it starts: its row may move under the drag.
  struct SwipeCapture {
    quint64 token = 0;  // one a swipe
    ListKey key;
    LightModelPtr message;
    explicit operator bool() const { return token != 0 && message != nullptr; }
  };
  enum class SwipeAction { None, Archive, Trash };
  SwipeCapture beginSwipe(qint64 row);
  // The captured message's row now (kNotFound once it left the list).
  qint64 rowOfSwipe(const SwipeCapture& swipe) const;
  // Acts once on the captured message and clears the capture; false when nothing was done (the
  // message left the list, or the operation refused), and the row should spring back.
  bool finishSwipe(SwipeCapture& swipe, SwipeAction action);
  // The swiped row is back in place: its removal slides it out again.
  void forgetSwipe(const ListKey& key);

  // ---- Selection (main thread) ----
  // The table's selection changed: the unread messages of the selection are remembered and
  // "selectedMessage" is posted.
  void tableViewSelectionDidChange();
  // The observer of "selectedMessage" (registered at creation).
  void SelectedMessageNotify();
  void LaterMark(std::chrono::milliseconds delay, const LightModelPtr& message);
  bool isInUnreadMap(const LightModelPtr& message) const;  // any thread
  QList<LightModelPtr> GetSelectedMessagesThreaded() const;
  void doubleClickx();
  // A pinch on a row: its message in a reader window (nothing outside the rows).
  void ReadRowInWindow(qint64 row);
  LightModelPtr SelectMessage(qint64 rowid, qint64 accountRowid);
  LightModelPtr SelectMessageOrThread(const LightModelPtr& message);
  void EventSynch(const FolderPtr& folder);

  // ---- Global search (any thread) ----
  void GlobalSearchMessageController(const QList<std::shared_ptr<SearchModel>>& tokens);
  void SelectSearchFolder();
  void CleanTableMessageController();
  void StopGlobalSearchMessageController();

  // ---- Row heights (main thread) ----
  qint64 temacorrenteCache() const { return theme_; }
  void setTemacorrenteCache(qint64 theme);
  qint64 HForRowM(qint64 row) const;

  // ---- MessageLayoutController ----
  qint64 DataCount() const override { return LayoutController::DataCount(); }
  LightModelPtr SelectedMessage() const override { return LayoutController::SelectedMessage(); }
  QList<LightModelPtr> GetSelectedMessages() const override { return LayoutController::GetSelectedMessages(); }
  QList<LightModelPtr> GetArrayMessages() const override { return LayoutController::GetArrayMessages(); }
  LightModelPtr scopeMessage() const override;
  void setScopeMessage(LightModelPtr message) override;
  qint64 addrFromIdFilter() const override;
  void selectRowsExtending(const QList<qint64>& rows) override;
  void SelectNext() override;
  void SelectPrev() override;
  void SelectFirst() override;  // any thread
  void SelectLast() override;

  // The time the last applied load spent, for the benchmark.
  ListLoad lastLoadTimes() const;
  // The main thread's part of the last merge or removal shown (the model and the table), in ns.
  qint64 lastEditNs() const { return editNs_.load(); }
  // How many edits of the rows the main thread has taken, all told.
  quint64 editsApplied() const { return editsApplied_.load(); }

 private:
  explicit MessageListController(ListNeighbours neighbours, qint64 theme);
  void start();
  void onMainThread(std::function<void(MessageListController&)> step);
  void selectedFolderChanged(const FolderPtr& folder);
  void queueLoad(std::shared_ptr<const FilterState> state);
  void applyLoad(const std::shared_ptr<const FilterState>& state, ListLoad load);
  void loadFailed(quint64 generation, const QString& error);
  void postLoadFailed(quint64 generation, const QString& error);  // from the queue
  // The merge path: on the queue, an edit of the queue's list by the pipeline's tests.
  enum class Change { Add, Remove, Reload, Accept };
  void queueChange(Change change, FolderPtr folder, QList<LightModelPtr> records);
  void changeOnQueue(Change change, const FolderPtr& folder, const QList<LightModelPtr>& records);
  // New mail, removals and record changes join the next merge, in the order they came.
  void queueArrival(Change change, const FolderPtr& folder, const QList<LightModelPtr>& records);
  void mergeArrivals();  // on the queue
  struct Edit;
  void applyEdit(const Edit& edit);
  // After an edit: the conversation being read keeps its row selected, and hears of its new mail.
  void followReading(const Edit& edit, bool& reselected);
  bool tableAnimations() const;
  ListRowMotion motionFor(const Edit& edit);
  void selectNextAfterRemoval(const Edit& edit);
  bool concerns(const FilterState& state, const FolderPtr& folder) const;
  void FinalSelection();
  void step(bool down);

  ListNeighbours neighbours_;
  std::shared_ptr<SerialQueue> queue_;
  SearchCache search_;
  NotificationCenter::Token folderToken_, selectedToken_;
  std::atomic<quint64> requested_{0};
  std::atomic<bool> readyState_{false}, tempSearching_{false}, searchTruncated_{false};
  bool firstLoad_ = false, firstLaunch_ = false;
  LightModelPtr scope_;
  qint64 theme_ = -1;
  mutable QHash<const LightModel*, qint64> folderCounts_;  // themes 2 and 7, per shown list
  mutable std::mutex unreadMutex_;
  QList<LightModelPtr> unreadmap_;
  mutable std::mutex timesMutex_;
  ListLoad lastLoad_;
  std::atomic<qint64> editNs_{0};
  // Changes waiting for the next merge, and when the queue last sent one to the main thread.
  static constexpr std::chrono::milliseconds kMergeInterval{16};
  struct Arrival {
    Change change;
    FolderPtr folder;
    QList<LightModelPtr> records;
  };
  std::mutex arrivalsMutex_;
  std::vector<Arrival> arrivals_;
  bool arrivalsQueued_ = false;
  std::chrono::steady_clock::time_point lastMergePosted_;  // on the queue only
  // Edits handed to the main thread and not applied there yet. While one is, the next merge waits
  // for it and the arrivals meanwhile join that merge: a main thread slower than the sync stays at
  // most one edit behind, never a queue of them. Under arrivalsMutex_, like the blocks waiting
  // for that merge to be settled.
  int editsOnMain_ = 0;
  bool mergeWaits_ = false;
  std::vector<std::function<void()>> settledAfterMerge_;
  std::atomic<quint64> editsApplied_{0};
  void editDone();
  bool quietSelection_ = false;  // a selection that follows the conversation being read posts nothing
  quint64 swipeTokens_ = 0;
  std::vector<ListKey> swiped_;  // rows swiped off whose removal has not come yet
  // On the queue only: the list as the queue last made it and the state it was made from.
  ListSnapshot::Ptr queueSnapshot_;
  std::shared_ptr<const FilterState> queueState_;
};

}  // namespace skylark
