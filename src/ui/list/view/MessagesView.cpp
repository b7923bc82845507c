// The message-list pane.
#include "ui/list/view/MessagesView.h"

#include <QPointer>

#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KScrollView.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessagesTableView.h"

namespace skylark {

MessagesView::MessagesView(const QRectF& frame, qint64 osVersion) : KView(frame), osVersion_(osVersion) {
  const double W = frame.width(), H = frame.height();
  scroll_ = new KScrollView(QRectF(0, 0, W, H));
  table_ = new MessagesTableView(QRectF(0, 0, W, H));
  source_ = std::make_shared<MessageListDataSource>(table_);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  scroll_->setDocumentView(table_);
  scroll_->setHasVerticalScroller(true);
  scroll_->setAutohidesScrollers(true);
  scroll_->setScrollerSize(KScroller::ControlSize::Small);
  scroll_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  if (osVersion_ >= 3) scroll_->setContentInsets(KEdgeInsets{kTopInset, 0, 0, 0});
  table_->hooks().messageCount = [this] { return source_->numberOfRowsInTableView(*table_); };
  table_->hooks().paneSize = [this] { return this->frame().size(); };

  auto banner = [this, W](double y, double h) {
    auto* v = new KView(QRectF(0, y, W, h));
    v->setAutoresizingMask(kViewWidthSizable);
    return v;
  };
  addSubview(scroll_);
  msv_ = banner(-90, 90);
  gsv_ = banner(-60, 50);
  melv_ = banner(H, 30);
  mflv_ = banner(H, 30);
  muv_ = banner(H, 60);
  mev_ = banner(H, 30);
  mnv_ = banner(H, 30);
  for (KView* v : {msv_, gsv_, melv_, mflv_, muv_, mev_, mnv_}) addSubview(v);
}

MessagesView::~MessagesView() {
  // The table outlives nothing of ours: it stops asking the data source before it goes.
  table_->setDataSource({});
  table_->setDelegate({});
}

void MessagesView::AssignController(const std::shared_ptr<MessageListController>& controller,
                                    std::shared_ptr<PreferenceModel> prefs) {
  source_->setController(controller);
  source_->setPreferences(prefs);
  table_->hooks().theme = [prefs] { return prefs ? prefs->Theme() : qint64(6); };
  std::weak_ptr<MessageListController> weak = controller;
  table_->hooks().emptyState = [weak] {
    EmptyStateInputs in;
    if (const auto list = weak.lock()) {
      in.searching = list->isSearching();
      in.tempSearching = list->isTempSearching();
      in.filtering = list->isFiltering();
      in.quickFilterOn = list->unreadFilter == 1 || list->attachFilter == 1 || list->flaggedFilter == 1 ||
                         list->threadfilter == 1;
      in.started = list->isReady();
    }
    return in;
  };
  table_->hooks().badgeCount = [weak] {
    const auto list = weak.lock();
    return list ? qint64(list->GetSelectedMessagesThreaded().size()) : 0;
  };
  if (controller) controller->setTable(source_);
  table_->reloadData();
}

void MessagesView::followSelection(std::function<qint64()> folderCode, std::function<bool()> bodyViewShown,
                                   NotificationCenter::Token selection) {
  folderCode_ = std::move(folderCode);
  bodyViewShown_ = std::move(bodyViewShown);
  table_->hooks().bodyViewShown = bodyViewShown_;
  selection_ = std::move(selection);
  QPointer<MessagesView> self(this);
  bodyView_ = NotificationCenter::defaultCenter().addObserver(kHideShowBodyViewNotification, MainQueue::shared(),
                                                              [self](const Notification&) {
                                                                if (self) self->searchFolderSelected();
                                                              });
}

void MessagesView::searchFolderSelected() {
  if (folderCode_) searchFolderSelected(folderCode_(), bodyViewShown_ && bodyViewShown_());
}

void MessagesView::searchFolderSelected(qint64 folderCode, bool bodyViewShown) {
  if (folderCode == 55 && !bodyViewShown) globalShow();
  else globalHide();
}

void MessagesView::globalShow() {
  globalSearchVisible_ = true;
  QRectF bar = gsv_->frame();
  bar.moveTop(osVersion_ >= 3 ? kTopInset : 0);
  gsv_->setFrame(bar);
  const QRectF s = scroll_->frame();
  scroll_->setFrame(QRectF(s.x(), bar.height(), s.width(), s.bottom() - bar.height()));
  gsv_->setFocus();
}

void MessagesView::globalHide() {
  if (!globalSearchVisible_) return;
  globalSearchVisible_ = false;
  const QRectF s = scroll_->frame();
  scroll_->setFrame(QRectF(s.x(), 0, s.width(), s.bottom()));
  QRectF bar = gsv_->frame();
  bar.moveTop(-bar.height());
  gsv_->setFrame(bar);
}

}  // namespace skylark
