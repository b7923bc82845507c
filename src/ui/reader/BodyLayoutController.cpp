#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/PluginBannerBar.h"

#include <QApplication>
#include <QTimer>

#include <QWebEngineView>

#include <algorithm>
#include <ctime>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KIndexSet.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTableView.h"
#include "ui/reader/BodyCellView.h"
#include "ui/reader/BodyView.h"
#include "ui/reader/CellLayout.h"
#include "ui/reader/MessageWebView.h"
#include "ui/reader/RemoteImageDecision.h"
#include "ui/reader/RowHeightAnimations.h"

namespace skylark {

namespace {
// The last images of bodies kept for rows without a live view (each at most a viewport).
constexpr qsizetype kMaxSnapshots = 24;
constexpr double kMinSlice = 60;
}  // namespace

std::shared_ptr<BodyLayoutController> BodyLayoutController::create(Ports ports, bool body) {
  return std::shared_ptr<BodyLayoutController>(new BodyLayoutController(std::move(ports), body));
}

BodyLayoutController::BodyLayoutController(Ports ports, bool body)
    : ports_(std::move(ports)),
      core_(ports_.facts, body),
      queue_(SerialQueue::create(QStringLiteral("conversation"))),
      identifier_(body ? QStringLiteral("BodyLayoutController_ViewCell") : QStringLiteral("DocReadController_ViewCell")) {
  Q_ASSERT(ports_.facts);
  if (!ports_.list) ports_.list = std::make_shared<NoConversationList>();
  if (!ports_.actions) ports_.actions = std::make_shared<NoConversationActions>();
  if (!ports_.settings) ports_.settings = [] { return ConversationSettings{}; };
  if (!ports_.readerSettings) ports_.readerSettings = [] { return ReaderSettings{}; };
  if (!ports_.tableAnimations) ports_.tableAnimations = [] { return false; };
  if (!ports_.recentTexts) ports_.recentTexts = std::make_shared<RecentCellTexts>();
  heightAnimations_ = std::make_unique<RowHeightAnimations>([this](const MessageKey& key) {
    noteHeight(core_.RowForKey(key), false);
    scheduleRelayout();
  });
  QuickReplySession::Ports replies;
  replies.drafts = ports_.quickReplyDrafts;
  replies.sending = ports_.quickReplySending;
  replies.archive = ports_.archiveConversation;
  replies.after = [](std::chrono::milliseconds delay, std::function<void()> block) {
    QTimer::singleShot(delay, qApp, std::move(block));
  };
  quickReplies_ = std::make_unique<QuickReplyBook>(std::move(replies));
  closedPictures_ = std::make_unique<ClosedRowPictures>();
}

BodyLayoutController::~BodyLayoutController() {
  heightAnimations_.reset();
  for (LiveView& live : live_) delete live.view.data();
  for (const QPointer<MessageWebView>& view : spare_) delete view.data();
}

void BodyLayoutController::AssignTable(KTableView* table) {
  table_ = table;
  table->setAllowsMultipleSelection(false);
  table->setAllowsEmptySelection(true);
  table->setDataSource(weak_from_this());
  table->setDelegate(weak_from_this());
}

// ---- Loading

void BodyLayoutController::RefreshTableSelectedMessages() {
  const qint64 n = ports_.list->CountSelectedMessages();
  const QList<LightModelPtr> selection =
      n >= 1 && n <= kMaxSelectionRead ? ports_.list->GetSelectedMessages() : QList<LightModelPtr>{};
  RefreshBodyTable(selection);
}

void BodyLayoutController::RefreshBodyTable(const QList<LightModelPtr>& messages) {
  RefreshBodyTable(messages, ports_.settings().useThreads);
}

void BodyLayoutController::RefreshBodyTable(const QList<LightModelPtr>& messages, bool thread, LightModelPtr openedFor) {
  ConversationRequest request;
  request.generation = core_.nextGeneration();
  request.selection = messages;
  request.selectedCount = messages.size();
  request.thread = thread;
  request.settings = ports_.settings();
  request.openedFor = std::move(openedFor);
  seedSingleMessage(request);
  ++pendingChanges_;
  std::weak_ptr<BodyLayoutController> weak = weak_from_this();
  queue_->async([weak, request, facts = ports_.facts] {
    ConversationLoad load = ConversationCore::Load(request, *facts);
    MainQueue::shared()->async([weak, generation = request.generation, load = std::move(load), settings = request.settings] {
      if (auto self = weak.lock()) self->applyLoad(generation, load, settings);
    });
  });
}

namespace {
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
}  // namespace

bool BodyLayoutController::seedSingleMessage(const ConversationRequest& request) {
  // Only what the load is sure to give: the window's own message alone, always kept; and only into
  // a controller showing nothing yet.
  if (core_.DataCount() > 0 || !live_.isEmpty() || request.thread || !request.openedFor || request.selection.size() != 1 || request.selection.first() != request.openedFor)
    return false;
  const MessageKey key = ports_.facts->keyOf(*request.openedFor);
  const CellTexts* texts = ports_.recentTexts->find(key);
  if (!texts) return false;
  ConversationLoad load;
  load.rows = {request.openedFor};
  load.texts.insert(key, *texts);
  load.index.insert(key, 0);
  // Under the request's own generation: its load, when it comes, is the one to refresh them.
  if (!core_.applyLoad(request.generation, std::move(load), request.settings)) return false;
  seeded_ = true;
  RefreshTablePrivate();
  return true;
}

void BodyLayoutController::rememberTexts() {
  for (qint64 r = 0; r < core_.DataCount(); ++r) ports_.recentTexts->remember(core_.keyOfRow(r), core_.textsOf(r));
}

void BodyLayoutController::applyLoad(quint64 generation, ConversationLoad load, ConversationSettings settings) {
  --pendingChanges_;
  const double start = threadCpuMs();
  if (seeded_ && generation == core_.requestedGeneration()) {
    QHash<MessageKey, qint64> revisions;
    for (qint64 r = 0; r < core_.DataCount(); ++r) revisions.insert(core_.keyOfRow(r), core_.textsOf(r).revision);
    if (core_.refreshTexts(generation, load)) {
      // The same rows: their cells take the fresh texts, what they show stays (a body whose
      // revision moved meanwhile is loaded again).
      seeded_ = false;
      rememberTexts();
      if (table_) {
        for (qint64 r = 0; r < core_.DataCount(); ++r)
          if (revisions.value(core_.keyOfRow(r)) != core_.textsOf(r).revision) dropLiveView(core_.keyOfRow(r));
        updateTable([&] { table_->reloadDataForRowIndexes(KIndexSet::range(0, core_.DataCount())); });
        for (qint64 r = 0; r < core_.DataCount(); ++r) noteHeight(r, false);
        scheduleRelayout();
      }
      lastApplyMs_ = threadCpuMs() - start;
      cellsChanged();
      return;
    }
  }
  if (core_.applyLoad(generation, std::move(load), settings)) {
    seeded_ = false;
    rememberTexts();
    heightAnimations_->clear();
    for (LiveView& live : live_) retireLiveView(live, false);
    live_.clear();
    snapshots_.clear();
    barShown_.clear();
    banners_.clear();
    bannersAsked_.clear();
    if (ports_.resetLoadImageTemp) ports_.resetLoadImageTemp();
    RefreshTablePrivate();
    if (table_) (void)table_->documentSize();
    lastApplyMs_ = threadCpuMs() - start;
  }
  cellsChanged();
}

void BodyLayoutController::setBodyView(BodyView* view) { bodyView_ = view; }
BodyView* BodyLayoutController::bodyView() const { return bodyView_.data(); }
KTableView* BodyLayoutController::table() const { return table_.data(); }

void BodyLayoutController::RefreshTablePrivate() {
  if (bodyView_) bodyView_->ShowHideMode(core_.DataCount() > 0 ? 1 : 0);
  if (!table_) return;
  // The rows first: the bodies' views follow in the pass scheduled below, so a new conversation's
  // headers show without waiting for its pages to be made.
  // A new conversation is no scroll: its bodies are lent in the pass below, whatever the last
  // one's scroll was doing.
  lastScrollMove_.reset();
  restPassPending_ = false;
  deferLiveViews_ = true;
  table_->reloadData();
  deferLiveViews_ = false;
  if (!core_.body() && core_.DataCount() > 0) table_->SelectRow(0);
  scheduleRelayout();
}

void BodyLayoutController::whenSettled(std::function<void()> block) {
  settled_ << std::move(block);
  cellsChanged();
}

void BodyLayoutController::cellsChanged() {
  if (pendingChanges_ > 0 || settled_.isEmpty()) return;
  const auto blocks = std::exchange(settled_, {});
  for (const auto& b : blocks) b();
}

// ---- Changes

void BodyLayoutController::AddLayoutMessages(const QList<LightModelPtr>& messages) {
  if (messages.isEmpty()) return;
  ++pendingChanges_;
  std::weak_ptr<BodyLayoutController> weak = weak_from_this();
  MainQueue::shared()->async([weak, messages] {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([weak, messages, facts = self->ports_.facts] {
      auto texts = ConversationCore::TextsFor(messages, *facts);
      MainQueue::shared()->async([weak, messages, texts = std::move(texts)] {
        auto self = weak.lock();
        if (!self) return;
        --self->pendingChanges_;
        const QList<qint64> rows = self->core_.AddLayoutMessages(messages, texts);
        if (self->table_ && !rows.isEmpty()) {
          self->updateTable([&] {
            for (qint64 row : rows) self->table_->insertRowsAtIndexes(KIndexSet{row}, kTableViewAnimationEffectNone);
          });
          self->scheduleRelayout();
        }
        self->cellsChanged();
      });
    });
  });
}

void BodyLayoutController::RemoveLayoutMessages(const QList<LightModelPtr>& messages) {
  if (messages.isEmpty()) return;
  std::weak_ptr<BodyLayoutController> weak = weak_from_this();
  // The folder is read on the main thread when the removal is asked for; a removal that arrives
  // after the user changed folder is dropped whole.
  ++pendingChanges_;
  MainQueue::shared()->async([weak, messages] {
    auto self = weak.lock();
    if (!self) return;
    const qint64 folder = self->ports_.settings().folderRowid;
    self->queue_->async([weak, messages, folder] {
      MainQueue::shared()->async([weak, messages, folder] {
        auto self = weak.lock();
        if (!self) return;
        --self->pendingChanges_;
        if (self->ports_.settings().folderRowid == folder) {
          // Another conversation may have been laid out since the removal was asked for (the list
          // selects the next message as soon as one leaves it): only what is still shown is taken out.
          QList<LightModelPtr> shown;
          for (const LightModelPtr& m : messages)
            if (m && self->core_.RowForMessage(*m) >= 0) shown << m;
          const ConversationCore::Removal removal = self->core_.RemoveLayoutMessages(shown);
          if (self->table_ && !removal.rows.isEmpty()) {
            KIndexSet rows;
            for (qint64 r : removal.rows) rows.add(r);
            for (LiveView& live : self->live_) {
              if (self->core_.RowForKey(live.key) < 0) self->retireLiveView(live, false);
            }
            self->live_.erase(std::remove_if(self->live_.begin(), self->live_.end(), [](const LiveView& l) { return !l.view; }),
                              self->live_.end());
            self->updateTable([&] { self->table_->removeRowsAtIndexes(rows, kTableViewAnimationEffectNone); });
            const qint64 smallest = removal.rows.first();
            if (self->table_->numberOfSelectedRows() == 0 && smallest < self->core_.DataCount()) self->SelectRow(smallest);
            if (removal.firstRowMessage && self->core_.DataCount() > 0) self->table_->reloadDataForRowIndexes(KIndexSet{0});
            self->scheduleRelayout();
          }
        }
        self->cellsChanged();
      });
    });
  });
}

// ---- Rows

void BodyLayoutController::updateTable(const std::function<void()>& changes) {
  // The conversation's rows never slide: insertions and removals take effect at once.
  KAnimator::shared().runAnimationGroup([&](KAnimationContext& context) {
    context.setDuration(0);
    table_->beginUpdates();
    changes();
    table_->endUpdates();
  });
}

qint64 BodyLayoutController::HForRow(qint64 row) {
  const qint64 settled = core_.HForRow(row, scrollHeight());
  if (heightAnimations_->isEmpty()) return settled;
  return qint64(heightAnimations_->heightNow(core_.keyOfRow(row), double(settled)));
}

double BodyLayoutController::scrollHeight() const {
  if (table_ && table_->parentWidget()) return table_->parentWidget()->height();
  return visible_.height();
}

void BodyLayoutController::noteHeight(qint64 row, bool animate) {
  if (!table_ || row < 0 || row >= table_->numberOfRows()) return;
  // Outside a table update: the rows below move with the height at once, never sliding.
  // Opening and closing move the row's height over 0.4 s (from where it is drawn now); size
  // reports of a body change it at once.
  if (animate) heightAnimations_->start(core_.keyOfRow(row), table_->rectOfRow(row).height());
  table_->noteHeightOfRowsWithIndexesChanged(KIndexSet{row});
}

bool BodyLayoutController::ShowFullMessage(const LightModelPtr& message) {
  if (!message || core_.DataCount() == 0) return false;
  const qint64 row = core_.RowForMessage(*message);
  if (row < 0 || !table_ || row >= table_->numberOfRows()) return false;
  if (!core_.ShowFullMessage(row)) return false;
  noteHeight(row, ports_.tableAnimations());
  if (auto* cell = dynamic_cast<BodyCellView*>(table_->viewAtColumn(0, row, false))) {
    if (core_.isShowingFull(row)) cell->Populate(message, row);
    else cell->ForceStop();
    cell->ResizeSubViewsx();
  }
  scheduleRelayout();
  return false;
}

bool BodyLayoutController::ShowFullMessages() {
  for (qint64 r = 0; r < core_.DataCount(); ++r) ShowFullMessage(core_.MessageForRow(r));
  return true;
}

bool BodyLayoutController::ShowFullMessagesOneWay() {
  for (qint64 r = 0; r < core_.DataCount(); ++r)
    if (!core_.isShowingFull(r)) ShowFullMessage(core_.MessageForRow(r));
  return true;
}

bool BodyLayoutController::ExpandMessage(const LightModelPtr& message) {
  BodyCellView* cell = CellForMessage(message);
  if (!cell) return false;
  const qint64 row = core_.RowForMessage(*message);
  core_.setShowingFull(row, true);
  message->setIsExpand(!message->isExpanded());
  dropLiveView(core_.keyOfRow(row));
  updateTable([&] { table_->reloadDataForRowIndexes(KIndexSet{row}); });
  scheduleRelayout();
  return true;
}

void BodyLayoutController::quickReplyShow(const LightModelPtr& message, QuickReplyRecord record) {
  if (!message) return;
  const QList<MessageKey> changed = core_.quickReplyShow(ports_.facts->keyOf(*message), record);
  if (!table_ || changed.isEmpty()) return;
  updateTable([&] {
    for (const MessageKey& key : changed) noteHeight(core_.RowForKey(key), false);
  });
  for (const MessageKey& key : changed) {
    const qint64 row = core_.RowForKey(key);
    if (auto* cell = row >= 0 && row < table_->numberOfRows() ? dynamic_cast<BodyCellView*>(table_->viewAtColumn(0, row, false)) : nullptr) {
      cell->ReloadQuickReply();
      cell->ResizeSubViewsx();
    }
  }
  scheduleRelayout();
}

void BodyLayoutController::quickReplyHeightChanged(const MessageKey& key, double height) {
  if (!core_.setQuickReplyHeight(key, height) || !table_) return;
  updateTable([&] { noteHeight(core_.RowForKey(key), false); });
  scheduleRelayout();
}

void BodyLayoutController::quickReplyClosed(const MessageKey& key) {
  if (!core_.closeQuickReply(key) || !table_) return;
  updateTable([&] { noteHeight(core_.RowForKey(key), false); });
  scheduleRelayout();
}

BodyCellView* BodyLayoutController::CellForMessage(const LightModelPtr& message) const {
  if (!message || !table_) return nullptr;
  const qint64 row = core_.RowForMessage(*message);
  if (row < 0 || row >= table_->numberOfRows()) return nullptr;
  auto* cell = dynamic_cast<BodyCellView*>(table_->viewAtColumn(0, row, false));
  return cell && cell->message() && cell->message()->isEqualToModel(message) ? cell : nullptr;
}

void BodyLayoutController::LoadImagesForMessage(const LightModelPtr& message) {
  if (!CellForMessage(message)) return;
  const qint64 row = core_.RowForMessage(*message);
  const ShownMessage shown = shownMessage(row);
  if (shown.fromFile || !shown.senderAddress.isEmpty()) answerForSession(ports_.permissions, shown, 2);
  dropLiveView(core_.keyOfRow(row));
  scheduleRelayout();
}

QList<qint64> BodyLayoutController::selectedRows() const {
  QList<qint64> rows;
  if (!table_) return rows;
  const KIndexSet& set = table_->selectedRowIndexes();
  for (qint64 r = set.first(); r >= 0 && r <= set.last(); ++r)
    if (set.contains(r)) rows << r;
  return rows;
}

void BodyLayoutController::SelectRow(qint64 row) {
  if (table_ && row >= 0 && row < table_->numberOfRows()) table_->SelectRow(row);
}

void BodyLayoutController::tableViewSelectionDidChange(KTableView& table) {
  const KRowRange range = table.visibleRows();
  for (qint64 r = range.location; r < range.end(); ++r)
    if (KView* v = table.viewAtColumn(0, r, false)) v->setNeedsDisplay();
}

// ---- Table

qint64 BodyLayoutController::numberOfRowsInTableView(KTableView&) { return core_.DataCount(); }

namespace {

// Under a message cell, which paints nothing over the white the table fills beneath it but its
// texts and its own selection bar.
class ConversationRowView final : public KTableRowView {
 public:
  void drawSelectionInRect(KCanvas&, const QRectF&) override {}
};

}  // namespace

namespace {

// Whether a view lies above every row view of the table.
bool aboveRows(const KTableView& table, const QWidget* view) {
  const QObjectList& children = table.children();
  for (auto it = children.crbegin(); it != children.crend(); ++it) {
    if (*it == view) return true;
    if (dynamic_cast<const KTableRowView*>(*it)) return false;
  }
  return false;
}

}  // namespace

KTableRowView* BodyLayoutController::rowViewForRow(KTableView& table, qint64) {
  if (KTableRowView* reused = table.dequeueRowView()) return reused;
  return new ConversationRowView;
}

KView* BodyLayoutController::viewForTableColumn(KTableView& table, const QString&, qint64 row) {
  auto* cell = dynamic_cast<BodyCellView*>(table.makeViewWithIdentifier(identifier_));
  if (cell) {
    cell->ReuseBodyCell();
  } else {
    cell = new BodyCellView(QRectF(0, 0, table.width(), 0), this);
    cell->setViewId(identifier_);
  }
  if (row < core_.DataCount()) {
    const bool wasFull = core_.isShowingFull(row);
    cell->Populate(core_.MessageForRow(row), row);
    if (const auto it = snapshots_.constFind(core_.keyOfRow(row)); it != snapshots_.cend())
      cell->setBodySnapshot(it->image, it->top);
    if (core_.isShowingFull(row) != wasFull) {
      // Opened by its population (the open row, an unread message): its height follows, after
      // the table's layout pass.
      std::weak_ptr<BodyLayoutController> weak = weak_from_this();
      const MessageKey key = core_.keyOfRow(row);
      MainQueue::shared()->async([weak, key] {
        if (auto self = weak.lock()) {
          self->noteHeight(self->core_.RowForKey(key), false);
          self->scheduleRelayout();
        }
      });
    }
  }
  return cell;
}

// ---- Bodies

ShownMessage BodyLayoutController::shownMessage(qint64 row) const {
  ShownMessage shown;
  const MessageKey key = core_.keyOfRow(row);
  const CellTexts& t = core_.textsOf(row);
  shown.account = key.account;
  shown.row = key.rowid;
  shown.revision = t.revision;
  shown.senderAddress = t.senderAddress;
  shown.showingFull = true;
  shown.excerptLoaded = true;
  shown.inSpamFolder = t.inSpamFolder;
  shown.fromFile = t.eml;
  return shown;
}

bool BodyLayoutController::showsMeetingBar(const MessageKey& key) const {
  if (!ports_.meetings) return false;
  const qint64 row = core_.RowForKey(key);
  if (row < 0) return false;
  const CellTexts& t = core_.textsOf(row);
  return t.exchange && !t.meeting.value(QStringLiteral("calendarid")).toString().isEmpty();
}

QRectF BodyLayoutController::bodyFrameInCell(qint64 row) const {
  const bool open = row == core_.lastOpenRow();
  const double width = table_ ? table_->width() : 0;
  const auto h = core_.heightOf(core_.keyOfRow(row));
  const double bar = (barShown_.contains(core_.keyOfRow(row)) ? 40 : 0) + (showsMeetingBar(core_.keyOfRow(row)) ? 40 : 0) +
                     PluginBannerBar::heightFor(banners_.value(core_.keyOfRow(row)).size());
  const double reply = core_.quickReplyHeight(core_.keyOfRow(row));
  return QRectF(42, reply + (open ? 90 : 40) + bar + 20, bodyWidthFor(width, 42, core_.settings().useFullWidth),
                h ? h->rect.height() : 0);
}

BodyLayoutController::BodySlice BodyLayoutController::sliceFor(double content, double visibleTop, double visibleBottom, double rowSpace) {
  const double viewport = std::max(1.0, visibleBottom - visibleTop);
  const double step = std::max(kMinSlice, std::floor(viewport / 2));
  const double exactTop = std::clamp(visibleTop, 0.0, std::max(0.0, content - 1));
  const double wanted = std::min(content, visibleBottom);  // the visible part's bottom
  // The window's edges step by half a viewport: a body scrolling in or out keeps its view still
  // (carried by the scroll) for several frames instead of resizing it and scrolling its page in
  // every one, and the view is never taller than the viewport.
  const auto bottomFrom = [&](double top) { return std::min(content, top + std::ceil(std::max(0.0, wanted - top) / step) * step); };
  double top = std::floor(exactTop / step) * step;
  double bottom = bottomFrom(top);
  if (bottom - top > viewport) {
    top = exactTop;
    bottom = std::min(bottomFrom(top), top + viewport);
  }
  // A sliver is never thinner than kMinSlice inside its row: the engine does not lay out and
  // measure a page a few pixels tall, and the rest lies outside the viewport anyway.
  const double height = std::max({1.0, bottom - top, std::min(kMinSlice, rowSpace - top)});
  // Nor does its window reach past the body's end: a page scrolls no further than its content
  // less the view's height, and a window below that would show the body shifted down from its
  // place. Moved up instead, it still covers all that is visible.
  return BodySlice{std::max(0.0, std::min(top, content - height)), height};
}

void BodyLayoutController::visibleRectChanged(const QRectF& visible) {
  // A move of the same rectangle is a scroll: its frames only carry the live views with their
  // rows, and the rows coming in show the last images of their bodies. Lending views (a page's
  // navigation) and retiring them (a grab of the page) wait until the scroll has rested for
  // kScrollRest, then run once.
  // The origin moved by a reload, or kept inside a document that shrank, is no scroll; a
  // document that grew meanwhile (a body below reporting its height) moved no origin, so a move
  // with it is still the scroll going on.
  const QSizeF document = table_ ? table_->documentSize() : QSizeF();
  const bool shrank = document.width() != lastDocumentSize_.width() || document.height() < lastDocumentSize_.height();
  const bool scrolled = !deferLiveViews_ && !shrank && visible.size() == visible_.size() && visible.topLeft() != visible_.topLeft();
  lastDocumentSize_ = document;
  if (scrolled) lastScrollMove_ = KScheduler::shared().now();
  visible_ = visible;
  if (deferLiveViews_ || relayoutPending_) scheduleRelayout();
  else relayoutOrWait();
}

bool BodyLayoutController::scrollGoesOn() const {
  return lastScrollMove_ && KScheduler::shared().now() - *lastScrollMove_ < kScrollRest;
}

void BodyLayoutController::relayoutOrWait() {
  if (!scrollGoesOn()) {
    relayoutLiveViews();
    return;
  }
  relayoutLiveViews(false);
  scheduleRestPass();
}

void BodyLayoutController::scheduleRestPass() {
  if (restPassPending_) return;
  restPassPending_ = true;
  armRestPass(kScrollRest);
}

void BodyLayoutController::armRestPass(std::chrono::nanoseconds delay) {
  std::weak_ptr<BodyLayoutController> weak = weak_from_this();
  KScheduler::shared().after(delay, KScheduler::mainQueue(), [weak] {
    auto self = weak.lock();
    if (!self) return;
    // A scroll still going on pushes the pass back to its own rest.
    if (self->scrollGoesOn()) {
      self->armRestPass(kScrollRest - (KScheduler::shared().now() - *self->lastScrollMove_));
      return;
    }
    self->restPassPending_ = false;
    if (!self->relayoutPending_) self->relayoutLiveViews();  // else that pass lends
  });
}

void BodyLayoutController::scheduleRelayout() {
  // Coalesced into one pass after the current step: a load, an insertion or a burst of height
  // reports moves the live views once.
  if (relayoutPending_) return;
  relayoutPending_ = true;
  std::weak_ptr<BodyLayoutController> weak = weak_from_this();
  MainQueue::shared()->async([weak] {
    if (auto self = weak.lock()) {
      // The table's own pass first: the rows where the noted heights put them (its move of the
      // visible rectangle asks for nothing more while this pass is pending).
      if (self->table_) self->table_->layoutIfNeeded();
      self->relayoutPending_ = false;
      self->relayoutOrWait();
    }
  });
}

int BodyLayoutController::liveViewCount() const { return int(live_.size()); }

MessageWebView* BodyLayoutController::liveViewFor(const MessageKey& key) const {
  for (const LiveView& live : live_)
    if (live.key == key) return live.view.data();
  return nullptr;
}

void BodyLayoutController::revealInBody(const QObject* page, double top, double bottom) {
  for (const LiveView& live : live_) {
    if (!live.view || live.view->page() != page) continue;
    const qint64 row = core_.RowForKey(live.key);
    if (row < 0) return;
    const QRectF rowRect = table_->rectOfRow(row);
    const QRectF body = bodyFrameInCell(row);
    constexpr double kMargin = 20;  // a little of the text around the match
    const double y = rowRect.y() + body.y() + std::max(0.0, top);
    // In whole points: a page scrolls by whole pixels, and its window must start where it can.
    const QRectF wanted(rowRect.x() + body.x(), y - kMargin, std::max(1.0, body.width()), std::max(1.0, bottom - top) + 2 * kMargin);
    table_->scrollRectToVisible(QRectF(wanted.toAlignedRect()));
    return;
  }
}

MessageWebView* BodyLayoutController::makeView() {
  // Only one whose empty page is in: a view still holding its last message would show that body
  // in this row until the new document paints.
  spare_.removeAll(nullptr);
  for (qsizetype i = spare_.size() - 1; i >= 0; --i) {
    if (spare_[i]->isClear()) return spare_.takeAt(i).data();
  }
  MessageWebView::Ports ports;
  ports.content = ports_.content;
  ports.plugins = ports_.plugins;
  ports.permissions = ports_.permissions;
  ports.host = this;
  ports.settings = ports_.readerSettings;
  ports.detectorPool = ports_.detectorPool;
  ports.web = ports_.web;
  auto* view = new MessageWebView(QRectF(0, 0, 100, 1), ports);
  QObject::connect(view, &MessageWebView::loadFinished, view, [this] {
    if (bodyView_) bodyView_->bodyLoaded();
  });
  return view;
}

void BodyLayoutController::retireLiveView(LiveView& live, bool keepImage) {
  if (!live.view) return;
  if (keepImage && live.view->loadedHtml() && live.view->webView()) {
    // The last rendered image of the body, for the row while it has no live view.
    const QImage image = live.view->webView()->grab().toImage();
    if (!image.isNull()) {
      if (snapshots_.size() >= kMaxSnapshots) snapshots_.erase(snapshots_.begin());
      const double top = live.sliceTop;
      snapshots_.insert(live.key, Snapshot{KImage(image), top});
      if (BodyCellView* cell = CellForMessage(core_.MessageForRow(core_.RowForKey(live.key))))
        cell->setBodySnapshot(KImage(image), top);
    }
  }
  // Kept in the table, hidden, for the next row that comes in: its page takes that row's body by
  // a navigation, far cheaper than a new view and page made in the frame that scrolls it in.
  live.view->hide();
  spare_.removeAll(nullptr);
  if (spare_.size() < kSpareViews && live.view->page()) {
    spare_ << live.view;
    // Emptied in the next step, not in this one (a load's apply, a scroll step), unless a row
    // takes it first.
    std::weak_ptr<BodyLayoutController> weak = weak_from_this();
    MainQueue::shared()->async([weak, view = live.view] {
      auto self = weak.lock();
      if (self && view && self->spare_.contains(view)) view->clearPage();
    });
  } else {
    live.view->deleteLater();
  }
  live.view = nullptr;
}

void BodyLayoutController::dropLiveView(const MessageKey& key) {
  snapshots_.remove(key);
  for (LiveView& live : live_)
    if (live.key == key) retireLiveView(live, false);
  live_.erase(std::remove_if(live_.begin(), live_.end(), [](const LiveView& l) { return !l.view; }), live_.end());
}

void BodyLayoutController::loadInto(LiveView& live, qint64 row) {
  const ShownMessage shown = shownMessage(row);
  MessageWebView* view = live.view.data();
  const quint64 token = ++loadTokens_;
  live.token = token;
  if (!ports_.content) return;
  std::weak_ptr<BodyLayoutController> weak = weak_from_this();
  const bool ready = ports_.content->ensure(shown, core_.MessageForRow(row), [weak, key = live.key, token] {
    auto self = weak.lock();
    if (!self) return;
    // The plug-ins had a look at the message meanwhile (decrypted it, told its signature): its
    // banners are asked again, here and not at the next page's height, for the word may come for
    // a view another has taken the place of, which loads nothing; an answer still out for the
    // message is late now and dropped.
    self->bannersAsked_.remove(key);
    const qint64 row = self->core_.RowForKey(key);
    if (row < 0) return;
    const ShownMessage shown = self->shownMessage(row);
    for (LiveView& l : self->live_) {
      if (l.key == key && l.token == token && l.view) l.view->LoadContentDirectly(shown, row);
    }
    if (self->core_.isShowingFull(row)) self->askBanners(shown);
  });
  if (ready) view->LoadContentDirectly(shown, row);
}

void BodyLayoutController::relayoutLiveViews(bool lend) {
  if (!table_ || core_.DataCount() == 0) return;
  QRectF visible = visible_;
  if (visible.isEmpty() && table_->parentWidget()) visible = QRectF(0, 0, table_->width(), table_->parentWidget()->height());
  // The rows wanted live: those shown in full on screen first.
  const KRowRange range = table_->rowsInRect(visible);
  QList<qint64> wanted;
  for (qint64 r = range.location; r < range.end(); ++r)
    if (core_.isShowingFull(r)) wanted << r;
  // One more, ready before it scrolls in: the row below the screen, else the one above.
  for (qint64 r : {range.end(), range.location - 1}) {
    if (r >= 0 && r < core_.DataCount() && core_.isShowingFull(r)) {
      wanted << r;
      break;
    }
  }
  if (wanted.size() > kMaxLiveViews) wanted.resize(kMaxLiveViews);
  auto* clip = dynamic_cast<KClipView*>(table_->superview());
  QSet<MessageKey> wantedKeys;
  for (qint64 r : wanted) wantedKeys.insert(core_.keyOfRow(r));

  // While a scroll goes on only the views of rows that left the conversation go (at once, their
  // bodies are no longer there to show); the rest wait for the scroll to rest.
  for (LiveView& live : live_) {
    if (lend && !wantedKeys.contains(live.key)) retireLiveView(live, true);
    else if (!lend && core_.RowForKey(live.key) < 0) retireLiveView(live, false);
  }
  live_.erase(std::remove_if(live_.begin(), live_.end(), [](const LiveView& l) { return !l.view; }), live_.end());

  for (qint64 r : wanted) {
    const MessageKey key = core_.keyOfRow(r);
    auto it = std::find_if(live_.begin(), live_.end(), [&](const LiveView& l) { return l.key == key; });
    const bool fresh = it == live_.end();
    if (fresh && !lend) continue;  // its row shows the body's last image until the scroll rests
    if (fresh) {
      live_.push_back(LiveView{makeView(), key});
      it = live_.end() - 1;
      if (!clip && it->view->parentWidget() != table_) it->view->setParent(table_);
    }
    // The window into the page: the body's visible part, the page scrolled to its top.
    const QRectF rowRect = table_->rectOfRow(r);
    const QRectF body = bodyFrameInCell(r);
    const double bodyTop = rowRect.y() + body.y();
    const double content = body.height() > 0 ? body.height() : std::max(1.0, rowRect.bottom() - 40 - bodyTop);
    BodySlice slice = sliceFor(content, visible.top() - bodyTop, visible.bottom() - bodyTop, rowRect.bottom() - bodyTop);
    // While a scroll goes on a view keeps its window as long as that still covers what is
    // visible of its body: a new size is a new frame for the page to draw, in the scroll's frame.
    const double shownTop = std::max(0.0, visible.top() - bodyTop), shownBottom = std::min(content, visible.bottom() - bodyTop);
    const bool covered = it->sliceHeight > 0 &&
                         (shownBottom <= shownTop || (it->sliceTop <= shownTop && it->sliceTop + it->sliceHeight >= shownBottom));
    if (!lend && !fresh && it->viewport == visible.height() && covered) slice = BodySlice{it->sliceTop, it->sliceHeight};
    const double sliceTop = slice.top;
    const double sliceHeight = slice.height;
    MessageWebView* view = it->view.data();
    const QRectF frame(rowRect.x() + body.x(), bodyTop + sliceTop, std::max(1.0, body.width()), sliceHeight);
    // Only what changed: while a short message scrolls by, its view just moves.
    if (fresh || visible.height() != it->viewport) {
      it->viewport = visible.height();
      view->setMaximumViewHeight(std::max(1.0, visible.height()));
    }
    // Placed in the table by the body's rectangle: a scroll carries it with the rows' pixels (no
    // move and no repaint of what lies under it), and as a view of the piece on screen its widget
    // never lies tens of thousands of pixels down a tall table.
    if (clip) {
      if (fresh || it->placed != frame) table_->placeSubview(view, frame);
      it->placed = frame;
    } else if (view->frame() != frame) {
      view->setFrame(frame);
    }
    if (fresh || sliceTop != it->sliceTop || sliceHeight != it->sliceHeight) view->setVisibleSlice(sliceTop, sliceHeight);
    it->sliceTop = sliceTop;
    it->sliceHeight = sliceHeight;
    // A view next to the screen stays shown, one point tall outside the viewport: a hidden page
    // is throttled by the engine and would not measure itself until it comes into view.
    if (view->isHidden()) view->setVisible(true);
    // Above the rows' own views, which the table may have just made; the overlay scroller stays
    // above it (placing a view puts the scroller back on top).
    if (!aboveRows(*table_, view)) {
      view->raise();
      if (clip) table_->placeSubview(view, frame);
    }
    if (fresh) loadInto(*it, r);
  }
  liveMax_ = std::max(liveMax_, int(live_.size()));
}

// ---- MessageViewHost

void BodyLayoutController::webviewLoaded(MessageWebView*, const MessageHeightEvent& event) {
  const MessageKey key{event.message.account, event.message.row};
  const qint64 row = core_.RowForKey(key);
  if (row < 0) return;
  const QRectF body = bodyFrameInCell(row);
  // Stored without the quick reply above the header: its height is added while it is open.
  const double top = body.y() - core_.quickReplyHeight(key);
  if (!core_.webViewEvent(row, key, QRectF(body.x(), top, event.rect.width(), event.rect.height()))) return;
  // Each page reports its height every frame it changes: the table notes the row's height now
  // and places its rows (the cell resized, the rows below moved) in one pass after a burst of
  // reports, and the live views follow in the same pass.
  table_->noteHeightOfRowsWithIndexesChangedSoon(KIndexSet{row});
  scheduleRelayout();
  askBanners(event.message);
}

void BodyLayoutController::askBanners(const ShownMessage& message) {
  RenderPluginPort* plugins = ports_.plugins;
  const MessageKey key{message.account, message.row};
  if (!plugins || !plugins->showsBanners() || message.fromFile) return;
  if (const auto it = bannersAsked_.constFind(key); it != bannersAsked_.cend() && *it == message.revision) return;
  bannersAsked_.insert(key, message.revision);
  plugins->banners(message, [weak = weak_from_this(), key, revision = message.revision](QList<MessageBanner> banners) {
    const auto self = weak.lock();
    // Late for a message no longer shown, or shown since at another revision: dropped.
    if (!self || self->bannersAsked_.value(key, -1) != revision) return;
    if (banners == self->banners_.value(key)) return;
    if (banners.isEmpty()) self->banners_.remove(key);
    else self->banners_.insert(key, std::move(banners));
    const qint64 row = self->core_.RowForKey(key);
    if (row < 0) return;
    // The body moves down (or up) by the banners: its stored place follows, so the row's height does.
    if (const auto h = self->core_.heightOf(key)) {
      const QRectF body = self->bodyFrameInCell(row);
      self->core_.webViewEvent(row, key, QRectF(body.x(), body.y() - self->core_.quickReplyHeight(key), h->rect.width(), h->rect.height()));
    }
    if (BodyCellView* cell = self->CellForMessage(self->core_.MessageForRow(row))) {
      cell->ManageBanners();
      cell->ResizeSubViewsx();
    }
    self->noteHeight(row, false);
    self->scheduleRelayout();
  });
}

void BodyLayoutController::bodyWebviewLoaded(MessageWebView* view) {
  const MessageKey key{view->message().account, view->message().row};
  const qint64 row = core_.RowForKey(key);
  if (row < 0) return;
  RemoteBarInputs in;
  const ReaderSettings reader = ports_.readerSettings();
  in.images.autoLoadImage = reader.autoLoadImage;
  in.images.spamFolderSelected = spamFolderSelected();
  in.images.messageInSpam = view->message().inSpamFolder;
  readPermissions(in.images, ports_.permissions, view->message());
  in.loadedHtml = view->loadedHtml();
  in.hasRemoteImages = view->hasRemoteImages();
  const bool show = showsRemoteImagesBar(in);
  if (show == barShown_.contains(key)) return;
  if (show) barShown_.insert(key);
  else barShown_.remove(key);
  if (BodyCellView* cell = CellForMessage(core_.MessageForRow(row))) cell->ManageLoadImages();
  noteHeight(row, false);
  scheduleRelayout();
}

void BodyLayoutController::reloadBody(const MessageKey& key) {
  barShown_.remove(key);
  dropLiveView(key);
  const qint64 row = core_.RowForKey(key);
  if (BodyCellView* cell = CellForMessage(core_.MessageForRow(row))) cell->ManageLoadImages();
  noteHeight(row, false);
  scheduleRelayout();
}

bool BodyLayoutController::spamFolderSelected() const { return ports_.settings().folderCode == 8; }

bool BodyLayoutController::expand(qint64 row, const ShownMessage& message) {
  if (row < 0 || row >= core_.DataCount() || core_.keyOfRow(row) != MessageKey{message.account, message.row}) return false;
  return ExpandMessage(core_.MessageForRow(row));
}

void BodyLayoutController::openUrl(const QUrl& url) { ports_.actions->OpenURL(url); }

void BodyLayoutController::hoveredUrl(const QUrl& url) {
  if (bodyView_) bodyView_->webviewurl(url);
}

}  // namespace skylark
