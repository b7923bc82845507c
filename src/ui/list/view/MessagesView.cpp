// The message-list pane.
#include "ui/list/view/MessagesView.h"

#include <QPointer>

#include <cmath>

#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KScrollView.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/MessageBanners.h"
#include "ui/list/view/MessageEmptyLogView.h"
#include "ui/list/view/MessageListDataSource.h"
#include "ui/list/view/MessageScrollView.h"
#include "ui/list/view/MessageListMenus.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessageUpdateView.h"

namespace skylark {

// Builds the message-list pane and keeps its scroll view, banners and search bar fitted together.
// The constructor wires the table to its data source and parks the other views outside the pane;
// AssignController then connects the controller and preferences, after which the data source and
// melv_ can ask for a new layout through FilterAnimation. followSelection supplies the folder code
// and reading-pane state from which searchFolderSelected shows or hides the bar. Both paths resize
// the same scroll view, and globalSearchVisible_ tells FilterAnimation which top edge to keep.
MessagesView::MessagesView(const QRectF& frame, qint64 osVersion) : KView(frame), osVersion_(osVersion) {
  const double W = frame.width(), H = frame.height();
  auto* scroll = new MessageScrollView(QRectF(0, 0, W, H));
  scroll_ = scroll;
  table_ = new MessagesTableView(QRectF(0, 0, W, H));
  scroll->setTable(table_);
  source_ = std::make_shared<MessageListDataSource>(table_);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  scroll_->setDocumentView(table_);
  scroll_->setHasVerticalScroller(true);
  scroll_->setAutohidesScrollers(true);
  scroll_->setScrollerSize(KScroller::ControlSize::Small);
  scroll_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  setTopInset(osVersion_ >= 3 ? kTopInset : 0);
  table_->hooks().messageCount = [this] { return source_->numberOfRowsInTableView(*table_); };
  // `this->` is needed because the constructor's `frame` parameter hides the method; the lambda
  // reads the pane's current size, not the initial one.
  table_->hooks().paneSize = [this] { return this->frame().size(); };

  auto banner = [this, W](double y, double h) {
    auto* v = new KView(QRectF(0, y, W, h));
    v->setAutoresizingMask(kViewWidthSizable);
    return v;
  };
  addSubview(scroll_);
  // Both start above the top edge: -90 + 90 ends at 0, and -60 + 50 ends at -10.
  msv_ = banner(-90, 90);
  gsv_ = banner(-60, 50);
  melv_ = new MessageEmptyLogView(QRectF(0, H, W, MessageEmptyLogView::kHeight));
  mflv_ = new MessageFilterLogView(QRectF(0, H, W, MessageFilterLogView::kHeight));
  muv_ = new MessageUpdateView(QRectF(0, H, W, MessageUpdateView::kHeight));
  muv_->setScrollLeft2(scroll_);
  mev_ = new MessageErrorView(QRectF(0, H, W, MessageErrorView::kHeight));
  mnv_ = new MessageNotyView(QRectF(0, H, W, MessageNotyView::kHeight));
  for (KView* v : std::initializer_list<KView*>{msv_, gsv_, melv_, mflv_, muv_, mev_, mnv_}) addSubview(v);
}

void MessagesView::setTopInset(double inset) {
  topInset_ = inset;
  scroll_->setContentInsets(KEdgeInsets{inset, 0, 0, 0});
}

// source_ is released after this body but before the KView base is destroyed, so the table has to
// be detached here.
MessagesView::~MessagesView() {
  // The table outlives nothing of ours: it stops asking the data source before it goes.
  table_->setDataSource({});
  table_->setDelegate({});
}

void MessagesView::setMenus(std::unique_ptr<MessageListMenus> menus) { menus_ = std::move(menus); }

// Hooks are assigned one by one, which keeps the messageCount and paneSize set by the constructor.
// A null controller or null preferences are accepted: the hooks then answer with defaults, such as
// theme 6 and a badge count of 0.
void MessagesView::AssignController(const std::shared_ptr<MessageListController>& controller,
                                    std::shared_ptr<PreferenceModel> prefs) {
  source_->setController(controller);
  source_->setPreferences(prefs);
  table_->setList(controller);
  if (auto* scroll = dynamic_cast<MessageScrollView*>(scroll_)) scroll->setGesturesOn([prefs] { return !prefs || prefs->PrefUseGesture(); });
  table_->hooks().theme = [prefs] { return prefs ? prefs->Theme() : qint64(6); };
  // Copies the table's hook, so it has to follow the assignment above.
  muv_->hooks().theme = table_->hooks().theme;
  muv_->hooks().useProfileColor = [prefs] { return prefs && prefs->PrefUseProfileColor(); };
  // The hooks hold the controller weakly, so the table's closures don't keep it alive.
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
  source_->setBannerLayout([this] { FilterAnimation(); });
  melv_->hooks().layout = [this] { FilterAnimation(); };
  if (controller) controller->setTable(source_);
  table_->reloadData();
}

void MessagesView::FilterAnimation() {
  // Without a controller both switches are false, which parks the banners and gives their room
  // back to the list.
  const auto list = source_->controller();
  FilterAnimation(list && list->isFiltering(), list && list->isEmptable());
}

void MessagesView::FilterAnimation(bool filtering, bool emptiable) {
  const double H = frame().height();
  QRectF scroll = scroll_->frame();
  const double top = scroll.y();
  // globalShow has already put the scroll view at this height, so `top` and the new y agree while
  // the bar is shown.
  if (globalSearchVisible_) scroll.moveTop(gsv_->frame().height());
  mflv_->setHidden(!filtering);
  const double filterH = mflv_->frame().height(), emptyH = melv_->frame().height();
  scroll.setHeight(H - top - (emptiable ? emptyH : 0) - (filtering ? filterH : 0));
  scroll_->setFrame(scroll);
  KAnimator& animator = KAnimator::shared();
  animator.animator(scroll_).setFrame(scroll);
  // The banners stack upwards from the bottom edge on whole points. With H = 600, a filter banner
  // of 30 and an empty banner of 40, filterY is 570 and emptyY is 530, which is also where a
  // scroll view starting at 0 ends.
  const double emptyY = emptiable ? std::trunc(std::trunc(H - emptyH) - (filtering ? filterH : 0)) : H;
  const double filterY = filtering ? std::trunc(H - filterH) : H;
  animator.animator(melv_).setFrame(QRectF(0, emptyY, melv_->frame().width(), emptyH));
  animator.animator(mflv_).setFrame(QRectF(0, filterY, mflv_->frame().width(), filterH));
  animator.animator(mnv_).setFrame(QRectF(0, H, mnv_->frame().width(), mnv_->frame().height()));
}

// Only stores the sources and subscribes; the bar doesn't change until searchFolderSelected runs.
// Calling it again replaces the earlier functions and tokens.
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
  // With no folder source the bar is left as it is; an unset bodyViewShown_ counts as a hidden
  // reading pane.
  if (folderCode_) searchFolderSelected(folderCode_(), bodyViewShown_ && bodyViewShown_());
}

void MessagesView::searchFolderSelected(qint64 folderCode, bool bodyViewShown) {
  if (folderCode == 55 && !bodyViewShown) globalShow();
  else globalHide();
}

// Has no guard against repeats: a second call computes the same frames but reports true and takes
// the focus again.
void MessagesView::globalShow() {
  globalSearchVisible_ = true;
  if (globalSearchChanged_) globalSearchChanged_(true);
  QRectF bar = gsv_->frame();
  bar.moveTop(topInset_);
  gsv_->setFrame(bar);
  const QRectF s = scroll_->frame();
  // The bottom edge stays put, so room already given to the banners is kept. With an inset of 38
  // and a bar of 50, the bar covers 38 to 88, and the scroll view starts at 50 with its content
  // inset to 88, right under the bar.
  scroll_->setFrame(QRectF(s.x(), bar.height(), s.width(), s.bottom() - bar.height()));
  gsv_->setFocus();
}

void MessagesView::globalHide() {
  // searchFolderSelected comes here for ordinary folders too; returning early spares the callback
  // and the frames when no bar is up.
  if (!globalSearchVisible_) return;
  globalSearchVisible_ = false;
  if (globalSearchChanged_) globalSearchChanged_(false);
  const QRectF s = scroll_->frame();
  scroll_->setFrame(QRectF(s.x(), 0, s.width(), s.bottom()));
  QRectF bar = gsv_->frame();
  bar.moveTop(-bar.height());
  gsv_->setFrame(bar);
}

}  // namespace skylark
