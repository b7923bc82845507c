// The message list's controller: state captured on the main thread, loads and merges on the
// list's serial queue, each result swapped in by one main-thread step that drops it when a newer
// load was asked for meanwhile.
#include "ui/list/MessageListController.h"

#include <QElapsedTimer>
#include <QSet>
#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "core/Datex.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

const QString kSelectedMessage = QStringLiteral("selectedMessage");
const QString kFolderCountChanged = QStringLiteral("folderCountChanged");
const QString kMessageViewRedraw = QStringLiteral("messageViewRedraw");
const QString kLocalSendingUpdate = QStringLiteral("localSendingUpdate");
const QString kFilterAnimation = QStringLiteral("filterAnimation");

qint64 codeOf(const FolderPtr& f) { return f ? f->standardFolderid() : 0; }

bool isAll(const FolderPtr& f) {
  const auto a = f ? f->acc() : nullptr;
  return a && a->isAll();
}

}  // namespace

struct MessageListController::Edit {
  quint64 generation = 0;
  ListSnapshot::Ptr base, result;
  QList<qint64> removed, inserted, redrawn;  // removed: rows of base; the others: rows of result
  // The conversation being read when the queue made the edit: its new messages for the reading
  // pane, those it only announces, and its row's new representative (selected in place of the old).
  ListKey reading;
  bool readingMoved = false;
  QList<LightModelPtr> joinReading, announce;
};

std::shared_ptr<MessageListController> MessageListController::create(ListNeighbours neighbours, qint64 theme) {
  auto controller = std::shared_ptr<MessageListController>(new MessageListController(std::move(neighbours), theme));
  controller->start();
  return controller;
}

MessageListController::MessageListController(ListNeighbours neighbours, qint64 theme)
    : LayoutController(neighbours.table),
      neighbours_(std::move(neighbours)),
      queue_(SerialQueue::create(QStringLiteral("message list"))),
      theme_(theme) {
  Q_ASSERT(neighbours_.environment && neighbours_.clock);
  if (!neighbours_.localCopies) neighbours_.localCopies = std::make_shared<NoLocalCopies>();
  if (!neighbours_.actions) neighbours_.actions = std::make_shared<NoListActions>();
}

MessageListController::~MessageListController() = default;

void MessageListController::start() {
  // Every row shows its date, and the date formatters (the locale's patterns, the time zone) are
  // made on their first use, which costs a frame: made here, beside the main thread, the first
  // rows of a new account's first sync do not wait for them.
  ConcurrentQueue::global(QueuePriority::Default)->async([] { (void)Datex::sharedDate(); });
  std::weak_ptr<MessageListController> weak = weak_from_this();
  folderToken_ = neighbours_.environment->observeSelectedFolder([weak](const FolderPtr& folder) {
    if (auto self = weak.lock()) self->selectedFolderChanged(folder);
  });
  selectedToken_ = neighbours_.environment->observeNotification(kSelectedMessage, [weak] {
    if (auto self = weak.lock()) self->SelectedMessageNotify();
  });
}

void MessageListController::onMainThread(std::function<void(MessageListController&)> step) {
  if (onMain()) {
    step(*this);
    return;
  }
  std::weak_ptr<MessageListController> weak = weak_from_this();
  MainQueue::shared()->async([weak, step = std::move(step)] {
    if (auto self = weak.lock()) step(*self);
  });
}

// ---- Filters ----

bool MessageListController::isFiltering() const { return captureState(nullptr, false)->isFiltering(); }
bool MessageListController::isMultipleFiltering() const { return captureState(nullptr, false)->isMultipleFiltering(); }

void MessageListController::removeFiltersWithoutRefresh() {
  unreadFilter = flaggedFilter = attachFilter = threadfilter = flagFilter = 0;
  setScopeMessage(nullptr);
}

void MessageListController::removeFilters() {
  removeFiltersWithoutRefresh();
  RefreshMessageTableForSelectedFolder();
}

bool MessageListController::isEmptable() const {
  const qint64 code = codeOf(neighbours_.environment->selectedFolder());
  return (code == kFolderTrash || code == kFolderSpam) && DataCount() > 0;
}

std::pair<qint64, qint64> MessageListController::visibleRows() const {
  if (!isReady()) return {0, 0};
  return table().visibleRows();
}

LightModelPtr MessageListController::scopeMessage() const {
  std::lock_guard lock(unreadMutex_);
  return scope_;
}

void MessageListController::setScopeMessage(LightModelPtr message) {
  std::lock_guard lock(unreadMutex_);
  scope_ = std::move(message);
}

qint64 MessageListController::addrFromIdFilter() const {
  const LightModelPtr scope = scopeMessage();
  return scope ? scope->senderMailInt() : 0;
}

// ---- Loading ----

std::shared_ptr<FilterState> MessageListController::captureState(const FolderPtr& folder, bool clean) const {
  auto s = std::make_shared<FilterState>();
  s->folder = folder;
  s->clean = clean;
  s->unreadFilter = unreadFilter;
  s->flaggedFilter = flaggedFilter;
  s->attachFilter = attachFilter;
  s->threadfilter = threadfilter;
  s->flagFilter = flagFilter;
  s->addrFromIdFilter = addrFromIdFilter();
  s->globalSearching = globalSearching;
  s->globalSearchArray = globalSearchArray;
  const auto prefs = neighbours_.environment->prefs();
  s->readPrefs(prefs.get());
  return s;
}

void MessageListController::RefreshMessageTableForSelectedFolder(bool animate) {
  onMainThread([animate](MessageListController& self) {
    self.RefreshTableMessage(self.neighbours_.environment->selectedFolder(), animate, false);
  });
}

void MessageListController::RefreshTableMessage(const FolderPtr& folder, bool /*animate*/, bool clean) {
  onMainThread([folder, clean](MessageListController& self) { self.queueLoad(self.captureState(folder, clean)); });
}

void MessageListController::queueLoad(std::shared_ptr<const FilterState> captured) {
  auto state = std::make_shared<FilterState>(*captured);
  state->generation = ++requested_;
  tempSearching_ = true;
  readyState_ = false;
  if (state->code() == kFolderSearch) neighbours_.environment->post(kMessageViewRedraw);
  std::weak_ptr<MessageListController> weak = weak_from_this();
  std::shared_ptr<const FilterState> frozen = state;
  queue_->async([weak, frozen] {
    auto self = weak.lock();
    if (!self) return;
    // Asked for again meanwhile: the newer load shows the folder.
    if (frozen->generation != self->requested_.load()) return;
    try {
      ListPipeline pipeline(frozen, *self->neighbours_.environment, *self->neighbours_.localCopies, self->search_);
      ListLoad load = pipeline.load();
      if (load.snapshot) {
        self->queueSnapshot_ = load.snapshot;
        self->queueState_ = frozen;
      }
      MainQueue::shared()->async([weak, frozen, load = std::move(load)]() mutable {
        if (auto s = weak.lock()) s->applyLoad(frozen, std::move(load));
      });
    } catch (const std::exception& e) {
      self->postLoadFailed(frozen->generation, QString::fromUtf8(e.what()));
    } catch (...) {
      // Whatever was thrown, the load is reported and the flags come back; the list is untouched.
      self->postLoadFailed(frozen->generation, QStringLiteral("unknown error"));
    }
  });
}

void MessageListController::postLoadFailed(quint64 generation, const QString& error) {
  std::weak_ptr<MessageListController> weak = weak_from_this();
  MainQueue::shared()->async([weak, generation, error] {
    if (auto s = weak.lock()) s->loadFailed(generation, error);
  });
}

void MessageListController::loadFailed(quint64 generation, const QString& error) {
  // The list keeps what it shows; the flags never stay on "Searching" or "not ready".
  qWarning("[***ERROR***] RefreshTable %s", qPrintable(error));
  if (generation != requested_.load()) return;
  tempSearching_ = false;
  readyState_ = true;
}

void MessageListController::applyLoad(const std::shared_ptr<const FilterState>& state, ListLoad load) {
  if (state->generation != requested_.load()) {
    // Superseded: never shown, and let go off this thread.
    if (load.snapshot) release(std::move(load.snapshot));
    return;
  }
  QElapsedTimer swap;
  swap.start();
  for (const QString& line : load.consoleLines) qWarning("%s", qPrintable(line));
  if (load.snapshot) {
    folderCounts_.clear();
    replaceShown(load.snapshot, state->code() == kFolderSearch);
    searchTruncated_ = load.searchTruncated;
    table().layoutBanners();
    neighbours_.environment->post(kFilterAnimation);
    FinalSelection();
  }
  readyState_ = true;
  tempSearching_ = false;
  if (load.snapshot && !firstLoad_) {
    firstLoad_ = true;
    std::weak_ptr<MessageListController> weak = weak_from_this();
    MainQueue::shared()->async([weak] {
      if (auto s = weak.lock()) s->SelectFirst();
    });
  }
  if (load.localSendingUpdate) neighbours_.environment->post(kLocalSendingUpdate);
  if (state->code() == kFolderSearch) neighbours_.environment->post(kMessageViewRedraw);
  load.swapNs = swap.nsecsElapsed();
  load.snapshot.reset();
  std::lock_guard lock(timesMutex_);
  lastLoad_ = std::move(load);
}

ListLoad MessageListController::lastLoadTimes() const {
  std::lock_guard lock(timesMutex_);
  return lastLoad_;
}

void MessageListController::whenSettled(std::function<void()> block) {
  std::weak_ptr<MessageListController> weak = weak_from_this();
  queue_->async([weak, block = std::move(block)] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->arrivalsMutex_);
      if (self->mergeWaits_) {
        // Changes that came before are held for the edit on the main thread: settled after them.
        self->settledAfterMerge_.push_back(block);
        return;
      }
    }
    MainQueue::shared()->async(block);
  });
}

void MessageListController::FinalSelection() {
  if (toSelect) {
    const AccountPtr a = toSelect->acc();
    SelectMessage(toSelect->rowid(), a ? a->rowid() : 0);
    toSelect.reset();
  } else {
    neighbours_.environment->post(kSelectedMessage);
  }
  neighbours_.environment->post(kFolderCountChanged);
}

// ---- The merge path ----

bool MessageListController::concerns(const FilterState& state, const FolderPtr& folder) const {
  if (!folder || !state.folder) return true;
  const FolderPtr& shown = state.folder;
  if (shown->isEqualToFolderModel(folder)) return true;
  if (isAll(shown) && shown->standardFolderid() != 0 && folder->standardFolderid() == shown->standardFolderid()) return true;
  // Virtual folders gather from every folder; the pipeline's tests decide.
  return shown->isVirtual();
}

void MessageListController::AddLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) {
  if (records.isEmpty()) return;
  // A sleeping machine shows nothing: the folder is read again, once, when it is.
  if (neighbours_.environment->machineSleeping()) {
    RefreshMessageTableForSelectedFolder(false);
    return;
  }
  queueArrival(Change::Add, folder, records);
}

void MessageListController::queueArrival(Change change, const FolderPtr& folder, const QList<LightModelPtr>& records) {
  {
    // A sync hands its batches (and the previews, counts and flags of rows already drawn) faster
    // than a screen shows them: those that arrive before the next merge runs join it.
    std::lock_guard lock(arrivalsMutex_);
    arrivals_.push_back({change, folder, records});
    if (std::exchange(arrivalsQueued_, true)) return;
  }
  std::weak_ptr<MessageListController> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) self->mergeArrivals();
  });
}

void MessageListController::mergeArrivals() {
  // At most one merge a frame reaches the main thread. The wait is the list queue's, never the
  // main thread's.
  const auto due = lastMergePosted_ + kMergeInterval;
  if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
  std::vector<Arrival> taken;
  std::vector<std::function<void()>> settled;
  {
    std::lock_guard lock(arrivalsMutex_);
    if (editsOnMain_ > 0) {
      // The main thread has not drawn the last edit yet: this merge runs once it has (editDone),
      // and what comes meanwhile joins it.
      mergeWaits_ = true;
      return;
    }
    mergeWaits_ = false;
    settled.swap(settledAfterMerge_);
    taken.swap(arrivals_);
    arrivalsQueued_ = false;
  }
  // Batches of one kind and folder in a row (the usual case) become one merge; a record changed
  // twice is tested once.
  std::vector<Arrival> merged;
  for (Arrival& a : taken) {
    if (!merged.empty() && merged.back().change == a.change && merged.back().folder == a.folder) merged.back().records += a.records;
    else merged.push_back(std::move(a));
  }
  for (Arrival& a : merged) {
    if (a.change == Change::Reload) {
      QSet<const LightModel*> seen;
      QList<LightModelPtr> once;
      for (const LightModelPtr& r : a.records)
        if (r && !seen.contains(r.get())) {
          seen.insert(r.get());
          once << r;
        }
      a.records = std::move(once);
    }
    changeOnQueue(a.change, a.folder, a.records);
  }
  for (auto& block : settled) MainQueue::shared()->async(std::move(block));
}

void MessageListController::editDone() {
  ++editsApplied_;
  bool merge = false;
  {
    std::lock_guard lock(arrivalsMutex_);
    merge = --editsOnMain_ == 0 && mergeWaits_;
  }
  if (!merge) return;
  std::weak_ptr<MessageListController> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) self->mergeArrivals();
  });
}

void MessageListController::RemoveLayoutMessages(const FolderPtr& folder, const QList<LightModelPtr>& records) {
  if (records.isEmpty()) return;
  if (neighbours_.environment->machineSleeping()) {
    RefreshMessageTableForSelectedFolder(false);
    return;
  }
  // What left the list leaves the reading pane's conversation and the reader windows showing it.
  std::weak_ptr<MessageListController> weak = weak_from_this();
  MainQueue::shared()->async([weak, records] {
    if (auto self = weak.lock()) {
      self->neighbours_.conversation->CloseReaderWindows(records);
      self->neighbours_.conversation->RemoveLayoutMessages(records);
    }
  });
  // In the order it came among the other changes: a removal overtaking the flag change before it
  // would let that change bring the row back.
  queueArrival(Change::Remove, folder, records);
}

void MessageListController::UpdateSelectedMessageThreadWithNewOne(const QList<LightModelPtr>& accepted) {
  if (!accepted.isEmpty()) queueChange(Change::Accept, neighbours_.environment->selectedFolder(), accepted);
}

void MessageListController::setConversation(std::shared_ptr<ListConversation> conversation) {
  if (conversation) neighbours_.conversation = std::move(conversation);
}

void MessageListController::ReloadMessages(const QList<LightModelPtr>& records) {
  if (!records.isEmpty()) queueArrival(Change::Reload, nullptr, records);
}

void MessageListController::queueChange(Change change, FolderPtr folder, QList<LightModelPtr> records) {
  std::weak_ptr<MessageListController> weak = weak_from_this();
  queue_->async([weak, change, folder = std::move(folder), records = std::move(records)] {
    if (auto self = weak.lock()) self->changeOnQueue(change, folder, records);
  });
}

void MessageListController::changeOnQueue(Change change, const FolderPtr& folder, const QList<LightModelPtr>& records) {
  if (!queueState_ || !queueSnapshot_) return;
  const auto state = queueState_;
  const ListSnapshot::Ptr base = queueSnapshot_;
  if (state->generation != requested_.load()) return;  // a newer load reads them anyway
  if (change != Change::Reload && !concerns(*state, folder)) return;
  ListPipeline pipeline(state, *neighbours_.environment, *neighbours_.localCopies, search_);
  const ListOrder order{base->reverse()};
  const bool folds = state->folds();
  std::vector<std::size_t> removed;
  std::vector<ListRow> inserted;
  QList<LightModelPtr> keep;
  QList<LightModelPtr> redraw;
  // Rows of the base drawn again because a message of their conversation changed or joined it
  // (the row shows the conversation's count and unread mark).
  QList<ListKey> redrawKeys;
  Edit edit;
  // The conversation being read: the one selected message's.
  const LightModelPtr reading = SelectedMessage();
  const qint64 readingThread = reading ? reading->threadid() : 0;
  const qint32 readingAccount = reading ? ListKey::of(*reading).account : 0;
  const auto prefs = neighbours_.environment->prefs();
  const bool autoUpdate = change == Change::Accept || (prefs && prefs->PrefUseAutoUpdateThreads());
  const auto recordOf = [&](const ListRow& r) {
    for (const auto& m : records)
      if (m.get() == r.message) return m;
    return LightModelPtr();
  };
  // A conversation keeps one row: a newer message takes the place of its row (it moves up),
  // an older one changes nothing.
  QSet<QPair<qint64, qint32>> offered;  // conversations given a row by this change
  auto offer = [&](std::vector<ListRow> rows) {
    std::sort(rows.begin(), rows.end(), order);
    for (const ListRow& r : rows) {
      if (!folds || r.threadid <= 0) {
        inserted.push_back(r);
        continue;
      }
      if (offered.contains({r.threadid, r.account})) continue;
      offered.insert({r.threadid, r.account});
      const std::size_t at = base->rowForThread(r.threadid, r.account);
      if (at != ListSnapshot::kNotFound) {
        if (ListKey::of(r).matches(base->row(at)) || !order(r, base->row(at))) {
          redrawKeys << ListKey::of(base->row(at));
          continue;
        }
        if (readingThread > 0 && r.threadid == readingThread && r.account == readingAccount) {
          // New mail of the conversation being read. Its row keeps its place unless the message
          // moves it up; in place, the reader is only told (the banner) unless conversations
          // update by themselves. A row that moves takes the message into the pane at once.
          const LightModelPtr m = recordOf(r);
          const bool inPlace = at == 0 || order(base->row(at - 1), r);
          if (inPlace && !autoUpdate) {
            if (m) edit.announce << m;
            continue;
          }
          if (m && change != Change::Accept) edit.joinReading << m;
          edit.reading = ListKey::of(r);
          edit.readingMoved = !inPlace;
        }
        removed.push_back(at);
      }
      inserted.push_back(r);
    }
  };
  if (change == Change::Add || change == Change::Accept) {
    offer(pipeline.admit(records, &keep));
  } else if (change == Change::Remove) {
    const bool exact = folder && state->folder && folder->isEqualToFolderModel(state->folder);
    for (const auto& r : records) {
      if (!r) continue;
      const std::size_t at = base->rowFor(*r);
      if (at != ListSnapshot::kNotFound && (exact || !pipeline.admits(r))) removed.push_back(at);
    }
  } else {
    QList<LightModelPtr> entering;
    for (const auto& r : records) {
      if (!r) continue;
      const std::size_t at = base->rowFor(*r);
      const bool belongs = pipeline.admits(r);
      if (at != ListSnapshot::kNotFound && !belongs) removed.push_back(at);
      else if (at == ListSnapshot::kNotFound && belongs) entering << r;
      else if (at != ListSnapshot::kNotFound) redraw << r;
      // A message of a conversation shown by another of its messages: that row's count and mark.
      if (at == ListSnapshot::kNotFound && folds && r->threadid() > 0) {
        const std::size_t thread = base->rowForThread(r->threadid(), ListKey::of(*r).account);
        if (thread != ListSnapshot::kNotFound) redrawKeys << ListKey::of(base->row(thread));
      }
    }
    if (!entering.isEmpty()) offer(pipeline.admit(entering, &keep));
  }
  if (removed.empty() && inserted.empty() && redraw.isEmpty() && redrawKeys.isEmpty()) {
    if (!edit.announce.isEmpty()) {
      std::weak_ptr<MessageListController> weak = weak_from_this();
      MainQueue::shared()->async([weak, announce = edit.announce] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& m : announce) self->neighbours_.conversation->alertNewMsgShow(m);
      });
    }
    return;
  }
  edit.generation = state->generation;
  edit.base = base;
  edit.result = base->edited(removed, inserted, std::move(keep));
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  for (const std::size_t r : removed) edit.removed << qint64(r);
  for (const ListRow& r : inserted) {
    const std::size_t at = edit.result->rowFor(ListKey::of(r));
    if (at != ListSnapshot::kNotFound) edit.inserted << qint64(at);
  }
  std::sort(edit.inserted.begin(), edit.inserted.end());
  for (const auto& r : redraw) redrawKeys << ListKey::of(*r);
  QSet<qint64> drawn(edit.inserted.cbegin(), edit.inserted.cend());  // inserted rows are drawn anyway
  for (const ListKey& key : redrawKeys) {
    const std::size_t at = edit.result->rowFor(key);
    if (at == ListSnapshot::kNotFound || drawn.contains(qint64(at))) continue;
    drawn.insert(qint64(at));
    edit.redrawn << qint64(at);
  }
  std::sort(edit.redrawn.begin(), edit.redrawn.end());
  // The rows the main thread draws again come from memory: the first rows' details and the
  // redrawn ones' are read here.
  std::vector<LightModel*> drawing;
  for (std::size_t i = 0, n = std::min(edit.result->count(), ListPipeline::kDetailsAhead); i < n; ++i)
    drawing.push_back(edit.result->row(i).message);
  for (const qint64 r : edit.redrawn) {
    if (drawing.size() >= 2 * ListPipeline::kDetailsAhead) break;
    if (std::size_t(r) >= ListPipeline::kDetailsAhead) drawing.push_back(edit.result->row(std::size_t(r)).message);
  }
  ListPipeline::readDetails(drawing);
  queueSnapshot_ = edit.result;
  lastMergePosted_ = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(arrivalsMutex_);
    ++editsOnMain_;
  }
  std::weak_ptr<MessageListController> weak = weak_from_this();
  MainQueue::shared()->async([weak, edit = std::move(edit)] {
    if (auto s = weak.lock()) {
      s->applyEdit(edit);
      s->editDone();
    }
  });
}

void MessageListController::applyEdit(const Edit& edit) {
  if (edit.generation != requested_.load()) {
    release(edit.result);
    return;
  }
  if (snapshot() != edit.base) {
    // The rows changed on this thread since the queue took them: read the folder again.
    RefreshMessageTableForSelectedFolder(false);
    return;
  }
  // The model and the table change here, together; the table's animations run on their own.
  QElapsedTimer step;
  step.start();
  const bool hadSelection = !table().selectedRows().isEmpty();
  const ListRowMotion motion = motionFor(edit);
  setSnapshot(edit.result);
  for (const qint64 r : edit.redrawn) {
    if (const auto m = edit.result->message(std::size_t(r))) folderCounts_.remove(m.get());
  }
  // While the conversation being read moves to its new row, the selection's passing changes
  // post nothing: the reading pane keeps what it shows.
  const bool following = edit.reading.rowid != 0;
  quietSelection_ = following;
  if (!edit.removed.isEmpty() || !edit.inserted.isEmpty()) table().rowsChanged(edit.removed, edit.inserted, motion);
  bool reselected = false;
  followReading(edit, reselected);
  quietSelection_ = false;
  if (following && !reselected) tableViewSelectionDidChange();
  if (!reselected && hadSelection && !edit.removed.isEmpty() && table().selectedRows().isEmpty()) selectNextAfterRemoval(edit);
  editNs_ = step.nsecsElapsed();
  if (!edit.redrawn.isEmpty()) table().redrawRows(edit.redrawn);
  publishSelection();
  neighbours_.environment->post(kMessageViewRedraw);
  if (!edit.removed.isEmpty() || !edit.inserted.isEmpty()) neighbours_.environment->post(kFolderCountChanged);
}

void MessageListController::followReading(const Edit& edit, bool& reselected) {
  for (const auto& m : edit.announce) neighbours_.conversation->alertNewMsgShow(m);
  if (edit.reading.rowid == 0) return;
  if (!edit.joinReading.isEmpty()) neighbours_.conversation->AddLayoutMessages(edit.joinReading);
  // The row that showed the conversation left for its new representative: the selection goes
  // with it, so the reading pane keeps what it shows and only gains the new messages.
  const std::size_t at = edit.result->rowFor(edit.reading);
  if (at == ListSnapshot::kNotFound) return;
  if (table().selectedRows() != QList<qint64>{qint64(at)}) table().selectRow(qint64(at), edit.readingMoved, false, false);
  reselected = true;
}

bool MessageListController::tableAnimations() const {
  const auto prefs = neighbours_.environment->prefs();
  return !prefs || prefs->PrefUseGPU();
}

ListRowMotion MessageListController::motionFor(const Edit& edit) {
  ListRowMotion motion;
  motion.slideOut = !edit.removed.isEmpty();
  if (!tableAnimations()) {
    // New mail goes in without moving; removed rows take the table's own quick slide.
    motion.standard = motion.slideOut;
  } else {
    // New mail slides in only near the rows on screen: F - 1 to L + 1, in the rows of the result.
    const auto [first, count] = table().visibleRows();
    const qint64 last = first + count;
    motion.slideIn = std::any_of(edit.inserted.cbegin(), edit.inserted.cend(), [&](qint64 r) { return r >= first - 1 && r <= last + 1; });
  }
  // A row swiped off is already out of sight: it goes without sliding.
  for (const qint64 r : edit.removed) {
    const ListRow& row = edit.base->row(std::size_t(r));
    const auto it = std::find_if(swiped_.begin(), swiped_.end(), [&](const ListKey& k) { return k.matches(row); });
    if (it == swiped_.end()) continue;
    motion.swiped << r;
    swiped_.erase(it);
  }
  return motion;
}

void MessageListController::selectNextAfterRemoval(const Edit& edit) {
  const qint64 count = DataCount();
  qint64 next = *std::min_element(edit.removed.cbegin(), edit.removed.cend());
  // Rows inserted above in the same step push it down.
  for (const qint64 r : edit.inserted) {
    if (r <= next) ++next;
  }
  const auto prefs = neighbours_.environment->prefs();
  if (prefs && prefs->PrefDirectionalSelection()) {
    // Moving up, the row above the first removed one; moving down, the one that took its place.
    if (lastDirection == 0 && next > 0) --next;
  } else {
    next = std::clamp<qint64>(next, 0, count - 1);
  }
  if (next >= 0 && next < count) table().selectRow(next, false, false, false);
}

// ---- Swipes ----

MessageListController::SwipeCapture MessageListController::beginSwipe(qint64 row) {
  const auto s = snapshot();
  if (row < 0 || std::size_t(row) >= s->count()) return {};
  return SwipeCapture{++swipeTokens_, ListKey::of(s->row(std::size_t(row))), s->message(std::size_t(row))};
}

qint64 MessageListController::rowOfSwipe(const SwipeCapture& swipe) const {
  if (!swipe) return kNotFound;
  const std::size_t at = snapshot()->rowFor(swipe.key);
  return at == ListSnapshot::kNotFound ? kNotFound : qint64(at);
}

bool MessageListController::finishSwipe(SwipeCapture& swipe, SwipeAction action) {
  // One action a swipe: the first end clears the capture, later ends find nothing.
  const SwipeCapture taken = std::exchange(swipe, SwipeCapture{});
  if (!taken || action == SwipeAction::None) return false;
  // The captured message, wherever its row went meanwhile; none when it left the list.
  if (rowOfSwipe(taken) == kNotFound) return false;
  swiped_.push_back(taken.key);
  const QList<LightModelPtr> messages = neighbours_.environment->threadCheck({taken.message}, true);
  const bool done = action == SwipeAction::Archive ? neighbours_.actions->ArchiveMessages(messages)
                                                   : neighbours_.actions->TrashMessages(messages);
  if (!done) forgetSwipe(taken.key);
  return done;
}

void MessageListController::forgetSwipe(const ListKey& key) {
  swiped_.erase(std::remove_if(swiped_.begin(), swiped_.end(),
                               [&](const ListKey& k) { return k.rowid == key.rowid && k.account == key.account && k.local == key.local; }),
                swiped_.end());
}

// ---- Following the selected folder ----

void MessageListController::selectedFolderChanged(const FolderPtr& folder) {
  neighbours_.environment->globalSearchBarChanged();
  if (codeOf(folder) != kFolderSearch) StopGlobalSearchMessageController();
  RefreshMessageTableForSelectedFolder();
  if (!folder) return;
  if (codeOf(folder) == kFolderInbox) neighbours_.environment->dockBadge();
  EventSynch(folder);
}

void MessageListController::EventSynch(const FolderPtr& folder) {
  std::weak_ptr<MessageListController> weak = weak_from_this();
  neighbours_.clock->afterOnMain(std::chrono::seconds(1), [weak, folder] {
    auto self = weak.lock();
    if (!self || !folder) return;
    const FolderPtr selected = self->neighbours_.environment->selectedFolder();
    if (!selected || !selected->isEqualToFolderModel(folder)) return;
    // The first folder after launch was just read from its server at start.
    if (self->firstLaunch_) self->neighbours_.environment->refreshFolder(folder);
    else self->firstLaunch_ = true;
  });
}

// ---- Selection ----

void MessageListController::tableViewSelectionDidChange() {
  publishSelection();
  if (quietSelection_) return;  // the same conversation, in its new row
  QList<LightModelPtr> unread;
  for (const auto& m : neighbours_.environment->threadCheck(GetSelectedMessages(), true)) {
    if (m && m->isUnread()) unread << m;
  }
  {
    std::lock_guard lock(unreadMutex_);
    unreadmap_ = std::move(unread);
  }
  // Posted after the lock is released: observers may call back into the list.
  neighbours_.environment->post(kSelectedMessage);
}

bool MessageListController::isInUnreadMap(const LightModelPtr& message) const {
  if (!message) return false;
  std::lock_guard lock(unreadMutex_);
  return std::any_of(unreadmap_.cbegin(), unreadmap_.cend(), [&](const LightModelPtr& m) { return m->isEqualToModel(message); });
}

QList<LightModelPtr> MessageListController::GetSelectedMessagesThreaded() const {
  return neighbours_.environment->threadCheck(GetSelectedMessages(), true);
}

void MessageListController::SelectedMessageNotify() {
  if (!onMain()) {
    onMainThread([](MessageListController& self) { self.SelectedMessageNotify(); });
    return;
  }
  const LightModelPtr message = SelectedMessage();
  if (!message) return;
  const qint64 row = RowForMessage(message);
  if (row != kNotFound) {
    if (lastSelectedRow < row) lastDirection = 1;
    else if (lastSelectedRow != row) lastDirection = 0;
    lastSelectedRow = row;
  }
  const auto prefs = neighbours_.environment->prefs();
  switch (prefs ? prefs->PrefMarkOnClick() : 0) {
    case 0: neighbours_.actions->MarkAsReadMessagesOneWay(message); break;
    case 1: LaterMark(std::chrono::milliseconds(500), message); break;
    case 6: LaterMark(std::chrono::seconds(1), message); break;
    case 5: LaterMark(std::chrono::seconds(3), message); break;
    default: break;  // marked when opened, by hand, or by the conversation view
  }
}

void MessageListController::LaterMark(std::chrono::milliseconds delay, const LightModelPtr& message) {
  std::weak_ptr<MessageListController> weak = weak_from_this();
  // Nothing to cancel: a later selection makes the comparison fail.
  neighbours_.clock->afterOnMain(delay, [weak, message] {
    auto self = weak.lock();
    if (!self) return;
    const LightModelPtr now = self->SelectedMessage();
    if (now && now->isEqualToModel(message)) self->neighbours_.actions->MarkAsReadMessagesOneWay(message);
  });
}

void MessageListController::doubleClickx() {
  const QList<qint64> rows = table().selectedRows();
  if (rows.isEmpty()) return;
  const LightModelPtr message = MessageForRow(rows.first());
  if (!message || message->isActivelySending()) return;
  const qint64 code = codeOf(neighbours_.environment->selectedFolder());
  if (message->isLocalDraft() || message->isSending() || (code == kFolderDrafts && message->excerptLoaded() == 1)) {
    neighbours_.actions->EditMessage(message);
  } else {
    neighbours_.actions->ReadWindowMessageFromMessage(message);
  }
}

void MessageListController::ReadRowInWindow(qint64 row) {
  if (const LightModelPtr message = MessageForRow(row)) neighbours_.actions->ReadWindowMessageFromMessage(message);
}

LightModelPtr MessageListController::SelectMessage(qint64 rowid, qint64 accountRowid) {
  const auto s = snapshot();
  std::size_t row = s->rowFor(ListKey{rowid, qint32(accountRowid), false});
  row = std::min(row, s->rowFor(ListKey{rowid, qint32(accountRowid), true}));
  if (row == ListSnapshot::kNotFound) return nullptr;
  table().selectRow(qint64(row), true, false, true);
  return s->message(row);
}

LightModelPtr MessageListController::SelectMessageOrThread(const LightModelPtr& message) {
  if (!message) return nullptr;
  const auto s = snapshot();
  const AccountPtr a = message->acc();
  const qint32 account = qint32(a ? a->rowid() : 0);
  std::size_t row = std::min(s->rowFor(ListKey{message->rowid(), account, false}), s->rowFor(ListKey{message->rowid(), account, true}));
  if (message->threadid() > 0) row = std::min(row, s->rowForThread(message->threadid(), account));
  if (row == ListSnapshot::kNotFound) return nullptr;
  table().selectRow(qint64(row), true, false, false);
  return s->message(row);
}

void MessageListController::selectRowsExtending(const QList<qint64>& rows) {
  onMainThread([rows](MessageListController& self) {
    for (const qint64 r : rows) {
      if (r >= 0 && r < self.DataCount()) self.table().selectRow(r, false, true, false);
    }
  });
}

void MessageListController::step(bool down) {
  const auto target = stepRowTarget(table().selectedRows(), DataCount(), down);
  if (target) table().selectRow(*target, true, false, true);
}

void MessageListController::SelectFirst() {
  onMainThread([](MessageListController& self) { self.LayoutController::SelectFirst(); });
}
void MessageListController::SelectLast() {
  onMainThread([](MessageListController& self) { self.LayoutController::SelectLast(); });
}

void MessageListController::SelectNext() {
  onMainThread([](MessageListController& self) { self.step(true); });
}
void MessageListController::SelectPrev() {
  onMainThread([](MessageListController& self) { self.step(false); });
}

// ---- Global search ----

void MessageListController::GlobalSearchMessageController(const QList<std::shared_ptr<SearchModel>>& tokens) {
  onMainThread([tokens](MessageListController& self) {
    self.globalSearching = true;
    self.globalSearchArray = tokens;
    self.SelectSearchFolder();
    self.RefreshMessageTableForSelectedFolder();
  });
}

void MessageListController::SelectSearchFolder() {
  if (codeOf(neighbours_.environment->selectedFolder()) != kFolderSearch) neighbours_.environment->selectStandardFolder(kFolderSearch);
}

void MessageListController::CleanTableMessageController() {
  onMainThread([](MessageListController& self) {
    if (self.DataCount() > 0) self.RefreshTableMessage(self.neighbours_.environment->selectedFolder(), false, true);
  });
}

void MessageListController::StopGlobalSearchMessageController() {
  onMainThread([](MessageListController& self) {
    self.globalSearchArray.clear();
    self.globalSearching = false;
  });
}

// ---- Row heights ----

void MessageListController::setTemacorrenteCache(qint64 theme) {
  theme_ = theme;
  folderCounts_.clear();
}

qint64 MessageListController::HForRowM(qint64 row) const {
  const qint64 code = codeOf(neighbours_.environment->selectedFolder());
  const bool overview = code == kFolderSearch || code == kFolderAllMail || code == kFolderArchive || code == kFolderVirtualAllMail;
  auto folders = [&]() -> qint64 {
    const LightModelPtr m = MessageForRow(row);
    if (!m) return 0;  // beyond the end: no folders
    const auto cached = folderCounts_.constFind(m.get());
    if (cached != folderCounts_.cend()) return *cached;
    // The folders the theme draws as tabs, so no tab hangs past the row and none leaves a gap:
    // Buggy every folder the message lies in, Candy its own list by the folder shown.
    qint64 n = 0;
    const bool everyFolder = code == kFolderSearch || code == kFolderAllMail || code == kFolderVirtualAllMail;
    if (theme_ == 7 || everyFolder) n = qint64(m->AllFolders().size());
    else if (code == kFolderArchive) n = qint64(m->Folders().size());
    else n = qint64(m->FoldersFastWithoutSelected().size());
    folderCounts_.insert(m.get(), n);
    return n;
  };
  switch (theme_) {
    case 2: return 100 + 15 * folders();
    case 3: return overview ? 109 : 89;
    case 4: return overview ? 104 : 84;
    case 5: return 29;
    case 6: return overview ? 106 : 86;
    case 7: return 100 + 15 * folders();
    case 8: return 50;
    case 9: return 95;
    case 10: return overview ? 70 : 50;
    case 11: return 90;
    case 12: return 107;
    default: return 95;
  }
}

}  // namespace skylark
