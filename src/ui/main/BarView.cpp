// The window bar: construction, layout against the panes, the message-state check, the commands,
// the window's key state, the double click and the background.
#include "ui/main/BarView.h"

#include "platform/foundation/ErrorReport.h"
#include "core/LogController.h"
#include "core/PreferenceModel.h"
#include "core/Logic.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTextCellMetrics.h"
#include "platform/ui/KTrackingArea.h"
#include "platform/ui/KWindow.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/MenuButton.h"
#include "ui/main/BarImages.h"
#include "ui/main/BarPorts.h"
#include "ui/main/BarTitleLabel.h"
#include "ui/main/DropAccount.h"
#include "ui/main/FilterBarController.h"
#include "ui/main/FolderMessageFilter.h"
#include "ui/main/GlobalSearchField.h"
#include "ui/main/GlobalSearchView.h"
#include "ui/main/SearchSuggestionView.h"
#include "ui/main/SearchSuggestions.h"
#include "platform/ui/KTokenField.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/MainView.h"
#include "ui/main/TolmSplit.h"
#include "ui/main/ZoomFrame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>

namespace skylark {

namespace {

// The context is the one BarTitleText uses, so all of the bar's texts are looked up together.
QString localized(const char* english) { return QCoreApplication::translate("BarView", english); }

KImage named(const char* name) { return KImageRegistry::shared().imageNamed(QString::fromLatin1(name)); }

// An image button: borderless, its image sized to the frame, the tinted copy while pressed, and
// never the keyboard focus.
KButton* imageButton(const QRectF& frame, const char* image, const QString& tooltip, QWidget* parent) {
  auto* b = new KButton(frame, parent);
  b->setBordered(false);
  b->setButtonType(KButtonType::momentaryChange);
  b->setImageScaling(KImageScaling::proportionallyUpOrDown);
  b->setImage(named(image));
  b->setAlternateImage(named(image).tinted(Colors::sharedColors().sending()));
  b->setAcceptsFirstResponder(false);
  b->setToolTip(tooltip);
  return b;
}

const QString kFolderCountChanged = QStringLiteral("folderCountChanged");

// The Reply button sends its click and its hold by name.
class ReplyActions final : public KActionTarget {
 public:
  explicit ReplyActions(BarView* bar) : bar_(bar) {}
  // These names must match the strings the constructor gives to setAction and setInstantAction.
  // performAction takes whatever is not the direct name for the menu, so a third action needs its
  // own branch there as well as here.
  bool respondsToAction(const QByteArray& s) const override { return s == "ReplyMessageDirect:" || s == "ReplyMessageMenu:"; }
  void performAction(const QByteArray& s, QObject*) override {
    if (!bar_) return;
    if (s == "ReplyMessageDirect:") bar_->ReplyMessageDirect();
    else bar_->ReplyMessageMenu();
  }

 private:
  // The target is a shared object and can outlive the bar; the pointer then turns null and
  // performAction does nothing.
  QPointer<BarView> bar_;
};

}  // namespace

// The ports are used during construction and must not be null. The preferences are tested before
// each use in this class: without them the folder column, account bar and reading pane count as
// shown, while the filter setting, Reply All and vibrancy count as off.
BarView::BarView(const QRectF& frame, std::shared_ptr<BarPorts> ports, std::shared_ptr<PreferenceModel> prefs,
                 UserDefaults& defaults, qint64 osVersion)
    : FlippedView(frame), ports_(std::move(ports)), prefs_(std::move(prefs)), defaults_(defaults), osVersion_(osVersion) {
  RegisterBarImages();
  setAutoresizingMask(kViewWidthSizable);
  setObjectName(QStringLiteral("barView"));
  const double W = frame.width();
  // Children from back to front: the drawing, the title, the filter bar, the search field, then
  // the buttons and the picker.
  draw_ = new FlippedView(bounds(), [this](KView&, KCanvas& canvas, const QRectF&) { drawBackground(canvas); });
  draw_->setAutoresizingMask(kViewWidthSizable);
  // The drawing covers the whole bar; letting the mouse through keeps presses on empty background,
  // double clicks among them, arriving at the bar itself.
  draw_->setAttribute(Qt::WA_TransparentForMouseEvents);
  addSubview(draw_);

  // The label has no width until updateLabel has a folder title and finds room for it.
  label_ = new BarTitleLabel(QRectF(0, BarGeometry::kTitleY, 0, kHeight));
  label_->setFont(KFont::system(13));
  addSubview(label_);

  filter_ = new FolderMessageFilter(QRectF(70, kHeight - 30, FolderMessageFilter::kWidth, kHeight), ports_);
  // Starts both transparent and hidden; filterController_, made further down, brings it in and
  // out.
  filter_->setAlphaValue(0);
  filter_->setHidden(true);
  addSubview(filter_);

  search_ = new KTokenField(this);
  search_->setObjectName(QStringLiteral("globalSearchField"));
  search_->lineEdit()->setPlaceholderText(localized("Search"));
  // The field takes the keyboard when asked (a click, its key), never as the window's first
  // place for it: the list's single keys must work as soon as the window is up.
  search_->lineEdit()->setFocusPolicy(Qt::ClickFocus);
  search_->setFocusPolicy(Qt::ClickFocus);
  search_->setGeometry(QRectF(W - 290, 6, 270, 25).toRect());
  suggestions_ = SearchSuggestions::create(ports_->suggestionSources());
  searchBehaviour_ = new GlobalSearchField(
      search_, suggestions_, [this](const GlobalSearchField::Content& content) { ports_->globalSearch(content); },
      [this] { ports_->cancelGlobalSearch(); });
  // A change in the suggestions builds or refreshes the list through showSuggestions; the
  // destructor takes this callback away again.
  suggestions_->changed = [this] { showSuggestions(); };
  searchBehaviour_->setMoves({[this](bool down) { ports_->focusFolders(down); }, [this] { ports_->focusMessageList(); },
                              [this] { ports_->enterGlobalSearch(); }});

  const Colors& colors = Colors::sharedColors();
  reply_ = new MenuButton(BarGeometry::kReplyFrame, this);
  reply_->setImage(named("my_reply"));
  reply_->setAlternateImage(named("my_reply").tinted(colors.sending()));
  reply_->setToolTip(localized("Reply"));
  replyActions_ = std::make_shared<ReplyActions>(this);
  reply_->setTarget(replyActions_);
  // This is the action for holding the button. ReplyActions receives it and the click's action
  // under their two names.
  reply_->setAction(QByteArrayLiteral("ReplyMessageMenu:"));
  spam_ = imageButton(BarGeometry::kReplyFrame, "my_spam_on", localized("Mark As Spam"), this);
  spam_->setActionBlock([this](KButton*) { SpamMessage(); });
  trash_ = imageButton(QRectF(70, 8, 20, 20), "my_trash", localized("Move To Trash"), this);
  trash_->setActionBlock([this](KButton*) { TrashMessage(); });
  archive_ = imageButton(QRectF(70, 8, 20, 20), "my_archive", localized("Archive"), this);
  archive_->setActionBlock([this](KButton*) { ArchiveMessage(); });
  newMessage_ = imageButton(QRectF(100, 8, 20, 20), "my_compose", localized("New Message"), this);
  newMessage_->setActionBlock([this](KButton*) { NewMessage(); });
  refresh_ = imageButton(BarGeometry::kRefreshFrame, "my_refreshs", localized("Refresh"), this);
  refresh_->setActionBlock([this](KButton*) { RefreshMailsInbox(); });
  // Has to come after refresh_ is made, since it replaces that button's plain image with the
  // tinted one.
  manageBtnRefreshImage();
  // The instant action of a click; holding the button opens the reply menu instead.
  reply_->setInstantAction(QByteArrayLiteral("ReplyMessageDirect:"));
  if (ports_->listSelection().isEmpty()) reply_->setEnabled(false);

  picker_ = new DropAccount(BarGeometry::kPickerFrame, ports_, prefs_, this);
  picker_->setHidden(true);

  // The blocks below hold a bare this. They are all registered under the bar as observer, so the
  // single removeObserver in the destructor ends them together.
  auto& center = KNotificationCenter::defaultCenter();
  center.addObserver(this, kSplitResizeNotification, [this](const Notification&) { splitResize(); });
  center.addObserver(this, kSelectedMessageNotification, [this](const Notification&) {
    CheckMessage();
    filter_->SelectedMessage();
  });
  center.addObserver(this, kHideShowBodyViewNotification, [this](const Notification&) {
    manageBtnRefreshImage();
    // With no folder selected the search fields keep their content. Code 0 takes the clearing path
    // of globlsearchManage.
    if (const auto title = ports_->folderTitle(); title) globlsearchManage(0);
  });
  for (const QString& name : {kFolderCountChanged, QStringLiteral("FolderUnreadChanged")})
    center.addObserver(this, name, [this](const Notification& n) {
      // A count without a folder is the list's own, told once it shows a load: the shown folder's
      // (a virtual folder's title counts the rows listed).
      if (!n.object || ports_->isSelectedFolder(n.object)) RefreshBarView();
    });
  center.addObserver(this, kHideShowFolderViewNotification, [this](const Notification&) {
    manageBtnRefreshImage();
    picker_->Refresh();
  });
  center.addObserver(this, kFilterViewVisibilityNotification, [this](const Notification&) { manageVisibility(); });
  for (const QString& name : {QStringLiteral("updatedAccount"), QStringLiteral("addedAccount"), QStringLiteral("removedAccount"),
                              QStringLiteral("enabledDisabledAccount"), kHideShowAccountBarNotification})
    center.addObserver(this, name, [this](const Notification&) { picker_->Refresh(); });

  FilterBarController::Ports filterPorts;
  filterPorts.canShow = [this] {
    // The edges are read at each call, so the answer follows the column as splitResize last stored
    // it and not as it was at construction.
    return BarCanShowFilter(f1_, f2_, !prefs_ || prefs_->PrefUseFolderView(), !prefs_ || prefs_->PrefUseBodyView());
  };
  filterPorts.inZone = [this] { return isInAnimationZone(); };
  filterPorts.mouseDown = [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); };
  filterPorts.isFiltering = [this] { return ports_->isFiltering(); };
  filterPorts.settingOn = [this] { return prefs_ && prefs_->PrefUseFilterView(); };
  // Needs filter_ and label_ to exist, as it works on both, and must itself exist before the
  // tracking handlers below, which use it without a test.
  filterController_ = std::make_unique<FilterBarController>(filter_, label_, std::move(filterPorts), kHeight);

  KTrackingArea::Handlers handlers;
  handlers.entered = [this] { filterController_->showFilter(false); };
  handlers.exited = [this] { filterController_->hideFilter(false); };
  // The tracking area reports leaving only for the whole bar. A pointer that stays in the bar but
  // moves sideways off the filter's zone is caught here and hides the filter too.
  handlers.moved = [this](const QPointF&) {
    if (isInAnimationZone()) filterController_->showFilter(false);
    else filterController_->hideFilter(false);
  };
  tracking_ = new KTrackingArea(this, bounds(),
                                KTrackingArea::MouseEnteredAndExited | KTrackingArea::MouseMoved |
                                    KTrackingArea::ActiveInKeyWindow | KTrackingArea::InVisibleRect,
                                std::move(handlers));
  draw_->setNeedsDisplay();
}

BarView::~BarView() {
  KNotificationCenter::defaultCenter().removeObserver(this);
  // The callback captures this, so it is cleared before the bar goes.
  suggestions_->changed = nullptr;
  // The list is placed in the field's window and not under the bar, so it is not deleted with the
  // bar's children. If the window has already destroyed it, the guarded pointer is null and the
  // delete does nothing.
  delete suggestionView_.data();
}

// Accepts null and may be called again. The header field is made once, for the first main view
// that has a search strip, and later calls only change mainView_ and lay the bar out anew.
void BarView::setMainView(MainView* view) {
  mainView_ = view;
  // The list pane's search header holds the second field, on the same ports.
  if (view && view->mv() && view->mv()->gsv() && !header_) {
    KView* strip = view->mv()->gsv();
    header_ = new GlobalSearchView(strip->bounds(), ports_);
    strip->addSubview(header_);
    // Giving the keyboard to the strip puts it straight into the second search field.
    strip->setFocusProxy(header_->search());
  }
  splitResize();
}

void BarView::showSuggestions() {
  // The list lives in the field's window, made once the bar stands in one.
  QWidget* window = search_->window();
  // The guarded pointer is null before the first use and after a window has taken the list down
  // with it. A list whose parent is no longer the field's window is replaced, and the new one
  // needs its chosen callback set again.
  if (!suggestionView_ || suggestionView_->parentWidget() != window) {
    delete suggestionView_.data();
    suggestionView_ = new SearchSuggestionView(search_, suggestions_);
    suggestionView_->setChosen([this](const std::shared_ptr<SearchModel>& row) { searchBehaviour_->addSearchModel(row); });
  }
  suggestionView_->refresh();
}

void BarView::setWindow(KWindow* window) {
  window_ = window;
  if (!window) return;
  // Passing this as the context ends the connection when the bar is destroyed, so the block cannot
  // run on a deleted bar.
  QObject::connect(window, &KWindow::didBecomeKey, this, [this] { setWindowKey(true); });
  QObject::connect(window, &KWindow::didResignKey, this, [this] { setWindowKey(false); });
}

// Both must hold: the window has the key state and the application is the active one. The title
// colour and the opaque background depend on it.
bool BarView::windowActive() const { return windowKey_ && KWindow::applicationIsActive(); }

bool BarView::isInAnimationZone() const {
  const QPointF p = KTrackingArea::pointerLocation(this);
  // Only the filter's x and width count; the zone spans the bar's full height from y = 0. It
  // therefore stays in place while the filter itself is slid out of the bar.
  const QRectF zone(filter_->frame().x(), 0, filter_->frame().width(), kHeight);
  return zone.contains(p);
}

// The work goes through the scheduler, so the block holds a guarded pointer and returns if the bar
// has been deleted meanwhile. It reads the state when it runs, not when it was asked for.
void BarView::RefreshBarView() {
  QPointer<BarView> self(this);
  KScheduler::shared().dispatchMain([self] {
    if (!self) return;
    self->updateLabel();
    const bool setting = self->prefs_ && self->prefs_->PrefUseFilterView();
    // With the setting off the filter's present y is handed back, rounded down to a whole point,
    // so a refresh recentres it over the column without bringing it in. With the setting on its y
    // becomes 0.
    self->filterController_->updateFilter(BarFilterFrame(self->f1_, self->f2_, setting, self->filter_->frame().y()));
    self->setNeedsDisplay();
    self->draw_->setNeedsDisplay();
  });
}

void BarView::updateLabel() {
  const std::optional<BarFolderTitle> folder = ports_->folderTitle();
  // Text and frame both stay as they were when no folder is selected.
  if (!folder) return;
  const QString text = BarTitleText(folder->name, folder->count, folder->hidden);
  label_->setStringValue(text);
  const double w = KCanvas::measure(text, label_->textCell().font(), 20).width();
  // The fit depends on where the two buttons stand now, so the layout must be applied first. For a
  // column from 200 to 700 without a reading pane, Reply is at 564 on version 3: a text 100 wide
  // lies at 400 to 500 and fits, while one 240 wide would end at 570 and is hidden.
  const QRectF frame = BarTitleFrame(w, f1_, f2_, newMessage_->frame().right(), reply_->frame().x());
  label_->setTextColor(windowActive() ? Colors::sharedColors().darkGray() : KColor::withAlpha(KColor::black(), 0.3f));
  // A title that fits is at least 1 point wide and high, so a null frame can only mean there is no
  // room. The empty frame hides the label, but its text is already up to date for when room
  // returns.
  if (frame.isNull()) {
    label_->setFrame(QRectF());
    return;
  }
  // The fit test is on the text's own width; the label is wider by the text cell's inset on
  // each side, so that the text it draws is not cut short.
  const QRectF shown = frame.adjusted(-textcell::kInsetX, 0, textcell::kInsetX, 0);
  // While the filter bar is in, the title stays up where it slid.
  const bool filterIn = filterController_ && filterController_->filterVisible();
  label_->setFrame(filterIn ? QRectF(shown.x(), filterController_->titleHiddenY(), shown.width(), shown.height()) : shown);
}

// Stores the column's edges from the panes, places the controls by them, then refreshes title and
// filter. Without a main view or a list pane the last stored edges stay in use.
void BarView::splitResize() {
  QPointer<BarView> self(this);
  KScheduler::shared().dispatchMain([self] {
    if (!self) return;
    if (self->mainView_) {
      TolmSplit* split = self->mainView_->splitX();
      KView* pane = split ? split->viewForKey(kMessageViewKey) : nullptr;
      if (pane) {
        // The split's x in the bar: the root view sits right under the bar at the same x.
        const double splitX = self->mainView_->frame().x() + split->frame().x();
        self->f1_ = BarColumnLeft(splitX, pane->frame());
        self->f2_ = BarColumnRight(splitX, pane->frame());
      }
    }
    // The order matters: updateLabel measures the title against the frames of New Message and
    // Reply, which applyLayout sets.
    self->applyLayout();
    self->RefreshBarView();
  });
}

// Collects the input for BarLayout and hands its result to the controls. It uses the stored f1_
// and f2_ and does not read the panes, so only splitResize makes it follow a moved divider.
void BarView::applyLayout() {
  BarLayoutInput in;
  in.f1 = f1_;
  in.f2 = f2_;
  in.width = bounds().width();
  in.useFolderView = !prefs_ || prefs_->PrefUseFolderView();
  in.accountBar = !prefs_ || prefs_->PrefAccountBar();
  in.useBodyView = !prefs_ || prefs_->PrefUseBodyView();
  in.fullScreen = window_ && window_->windowIsFullScreen();
  in.osVersion = osVersion_;
  layout_ = BarLayout(in);
  picker_->setHidden(layout_.pickerHidden);
  picker_->setFrame(layout_.picker);
  refresh_->setFrame(layout_.refresh);
  newMessage_->setFrame(layout_.newMessage);
  reply_->setFrame(layout_.reply);
  archive_->setFrame(layout_.archive);
  trash_->setFrame(layout_.trash);
  spam_->setFrame(layout_.spam);
  search_->setHidden(layout_.searchHidden);
  // Widget geometry is in whole pixels, so the frame is rounded here.
  search_->setGeometry(layout_.search.toRect());
  // This only ever turns the image black. The grey comes back through manageBtnRefreshImage when
  // the folder column is shown or hidden.
  if (layout_.refreshBlack) refresh_->setImage(named("my_refreshs").tinted(Colors::sharedColors().black()));
}

// Moves the buttons, picker and search field at once; the title and the filter bar wait for the
// next RefreshBarView.
void BarView::resizeEvent(QResizeEvent* event) {
  FlippedView::resizeEvent(event);
  // The search field keeps its distance from the right edge (and its room after the buttons).
  applyLayout();
}

void BarView::CheckMessage() {
  QPointer<BarView> self(this);
  KScheduler::shared().dispatchMain([self] {
    if (!self) return;
    // The selection is read inside the block, so several quick changes each end with the state of
    // the newest selection.
    const BarPorts::Messages selection = self->ports_->listSelection();
    if (selection.isEmpty()) {
      for (KButton* b : {static_cast<KButton*>(self->reply_), self->archive_, self->trash_, self->spam_}) b->setEnabled(false);
    } else {
      self->reply_->setEnabled(true);
      self->archive_->setEnabled(self->ports_->canArchive(selection));
      self->trash_->setEnabled(self->ports_->canTrash(selection));
      // Spam stays enabled for any selection because it works both ways: canSpam picks whether the
      // button offers to mark or to unmark, and its tooltip and both images change together.
      self->spam_->setEnabled(true);
      const bool canSpam = self->ports_->canSpam(selection);
      const char* image = canSpam ? "my_spam" : "my_spam_on";
      self->spam_->setToolTip(localized(canSpam ? "Mark as Spam" : "Mark as Not Spam"));
      self->spam_->setImage(named(image));
      self->spam_->setAlternateImage(named(image).tinted(Colors::sharedColors().sending()));
    }
    // For a virtual folder or a changed selection the title may need new text or room, so it is
    // brought up to date along with the buttons.
    self->RefreshBarView();
  });
}

void BarView::manageBtnRefreshImage() {
  const bool folders = !prefs_ || prefs_->PrefUseFolderView();
  const QColor tint = folders ? KColor::calibratedHSB(7.f / 12, 0, 0.5f, 1) : KColor::calibratedHSB(0, 0, 0, 1);
  // The tint is applied to a fresh copy of the named image each time, so grey and black never pile
  // up. Saturation is 0 in both colours, which leaves only brightness to tell them apart: 0.5 with
  // the folder column, 0 without.
  refresh_->setImage(named("my_refreshs").tinted(tint));
}

// Code 55 moves the keyboard into the search field; every other code empties the bar's field and
// the header's. Both are queued, with guarded pointers, because the widgets may be gone when the
// block runs.
void BarView::globlsearchManage(qint64 selectedFolderCode) {
  QPointer<KTokenField> field(search_);
  if (selectedFolderCode == 55) {
    // Without a reading pane BarLayout hides the field, so it must not be given the keyboard.
    if (prefs_ && !prefs_->PrefUseBodyView()) return;
    KScheduler::mainQueue()->async([field] {
      if (field) field->setFocus(Qt::OtherFocusReason);
    });
    return;
  }
  QPointer<MainView> main(mainView_);
  QPointer<GlobalSearchView> header(header_);
  KScheduler::mainQueue()->async([field, main, header] {
    if (!field) return;
    // Text and tokens are held apart in the field, so either one alone is reason to clear both. An
    // empty field is left untouched.
    if (!field->text().isEmpty() || !field->tokens().isEmpty()) {
      field->lineEdit()->clear();
      field->setTokens({});
    }
    if (header) header->clear();
    // Another folder than Search: the field keeps no keyboard it was given for a search (a
    // Search folder shown for a moment at start gave it one nobody asked for); the list has it.
    if (field->hasFocus() && main && main->mv() && main->mv()->table()) main->mv()->table()->setFocus(Qt::OtherFocusReason);
  });
}

void BarView::manageVisibility() {
  QPointer<BarView> self(this);
  KScheduler::mainQueue()->async([self] {
    if (!self) return;
    // The argument is true here and false for the pointer's handlers, which separates a change of
    // the setting from hovering. The setting is read when the block runs, so the latest value
    // wins.
    if (self->prefs_ && self->prefs_->PrefUseFilterView()) self->filterController_->showFilter(true);
    else self->filterController_->hideFilter(true);
  });
}

void BarView::setWindowKey(bool key) {
  // Stored before RefreshBarView is asked for, since the title colour and the background read it
  // through windowActive.
  windowKey_ = key;
  const double alpha = key ? 1 : 0.4;
  for (KButton* b : {static_cast<KButton*>(reply_), trash_, archive_, spam_, newMessage_, refresh_}) b->setAlphaValue(alpha);
  search_->setWindowOpacity(alpha);
  search_->setEnabled(true);
  search_->lineEdit()->setStyleSheet(key ? QString() : QStringLiteral("QLineEdit { color: rgba(0, 0, 0, 40%); }"));
  filter_->setWindowKey(key);
  RefreshBarView();
}

// The command is a BarCommand passed as an int. The text is its translated name, used only when
// canRun says the command does not exist yet.
void BarView::commandOrNotice(int command, const QString& what) {
  const auto c = BarCommand(command);
  if (ports_->canRun(c)) ports_->run(c);
  else ports_->notAvailable(what);
}

void BarView::NewMessage() {
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("BarViewBtnNewMessage"));
  commandOrNotice(int(BarCommand::NewMessage), localized("New Message"));
}

void BarView::RefreshMailsInbox() {
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("BarViewBtnRefresh"));
  commandOrNotice(int(BarCommand::Refresh), localized("Refresh"));
}

void BarView::ReplyMessageDirect() {
  // Without preferences a click replies to the sender alone.
  const bool all = prefs_ && prefs_->PrefUseReplayAll();
  commandOrNotice(int(all ? BarCommand::ReplyAll : BarCommand::Reply), localized(all ? "Reply All" : "Reply"));
}

// The bar owns the returned menu, and it lives until the next call deletes it, so a caller must
// not keep the pointer beyond that.
KMenu* BarView::ReplyMessageMenu() {
  delete replyMenu_.data();  // the last one, closed by now
  auto* menu = new KMenu(QString(), this);
  replyMenu_ = menu;
  const std::pair<const char*, BarCommand> items[] = {
      {"Reply", BarCommand::Reply}, {"Reply All", BarCommand::ReplyAll}, {"Quick Reply", BarCommand::QuickReply}, {"Forward", BarCommand::Forward}};
  // Paired with items by position: Quick Reply gets 400 and Forward 300. A new entry needs its tag
  // at the same index, or the loop reads past the end.
  const qint64 tags[] = {100, 200, 400, 300};
  int i = 0;
  for (const auto& [title, command] : items) {
    auto* item = new KMenuItem(localized(title), menu);
    item->setTag(tags[i++]);
    // The block carries its own copy of the translated title, because it runs long after the loop
    // variables are gone.
    item->setBlock([this, command = command, title = QString(localized(title))](KMenuItem*) { commandOrNotice(int(command), title); });
    menu->addItem(item);
  }
  menu->setValidator([this](const KMenuItem& item) { return validateMenuItem(item); });
  reply_->ShowMenu(menu);
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("BarViewBtnReply"));
  return menu;
}

// Tags 1 to 4 take their check mark from the search scopes. The reply menu's tags start at 100, so
// its items always end up unchecked, and returning true leaves each item enabled.
bool BarView::validateMenuItem(const KMenuItem& constItem) const {
  auto& item = const_cast<KMenuItem&>(constItem);  // validation sets the item's face
  const SearchScopes s = ports_->searchScopes();
  const qint64 tag = item.tag();
  const bool on = (tag == 1 && s.subject) || (tag == 2 && s.body) || (tag == 3 && s.email) || (tag == 4 && s.attachment);
  item.setState(on ? KMenuItem::State::On : KMenuItem::State::Off);
  return true;
}

void BarView::ArchiveMessage() {
  commandOrNotice(int(BarCommand::Archive), localized("Archive"));
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("BarViewBtnArchive"));
}

void BarView::TrashMessage() {
  commandOrNotice(int(BarCommand::Trash), localized("Move To Trash"));
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("BarViewBtnTrash"));
}

void BarView::SpamMessage() {
  // One selection for the decision and the mark: the focused table's, as the mark uses.
  const BarPorts::Messages messages = ports_->focusedSelection();
  // Goes to markMessages directly and not through commandOrNotice. Code 5 is sent when canSpam
  // accepts the messages, 6 otherwise; an empty selection marks nothing, but the press is still
  // logged.
  if (!messages.isEmpty()) ports_->markMessages(messages, ports_->canSpam(messages) ? 5 : 6);
  LogController::sharedcontroller().TrackEventVersionActionInteraction(QStringLiteral("BarViewBtnSPAM"));
}

void BarView::zoomWindow() {
  QWidget* w = window();
  if (!w) return;
  // 1 minimises the window and 0, also the fallback, zooms it or restores it. Any other value
  // makes the double click do nothing.
  const qint64 setting = defaults_.integerValue(kMiniaturizeOnDoubleClickKey, 0);
  if (setting == 1) {
    w->showMinimized();
    return;
  }
  if (setting != 0) return;
  if (w->isMaximized()) {
    // The window leaves the maximised state first, and only then is the stored frame applied. If
    // ZoomFrame::read yields nothing, the window keeps the frame showNormal gave it.
    w->showNormal();
    const QRect available = w->screen() ? w->screen()->availableGeometry() : QRect();
    if (const auto stored = ZoomFrame::read(defaults_.stringValue(kFitScreenFrameKey), available, w->minimumSize()))
      w->setGeometry(*stored);
    return;
  }
  // Must be saved before showMaximized, because afterwards geometry would give the maximised frame
  // and the way back would be lost. A failed save is reported and the window is zoomed all the
  // same.
  reportError(defaults_.setValue(kFitScreenFrameKey, ZoomFrame::write(w->geometry())), QStringLiteral("keeping the zoomed window's frame"));
  w->showMaximized();
}

void BarView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) zoomWindow();
  FlippedView::mouseDoubleClickEvent(event);
}

void BarView::drawBackground(KCanvas& canvas) {
  // The stored edges are only a fallback. splitResize updates them in a scheduled block, so
  // reading the panes here draws the separator where the divider stands now.
  double A = f1_, B = f2_;
  if (mainView_ && mainView_->splitX()) {
    if (KView* pane = mainView_->splitX()->viewForKey(kMessageViewKey)) {
      const double splitX = mainView_->frame().x() + mainView_->splitX()->frame().x();
      A = BarColumnLeft(splitX, pane->frame());
      B = BarColumnRight(splitX, pane->frame());
    }
  }
  const double W = draw_->bounds().width(), H = draw_->bounds().height();
  // Keeps a part from vanishing or turning negative, for example the left one when the list column
  // starts at 0.
  auto atLeast1 = [](QRectF r) { return QRectF(r.x(), r.y(), std::max(1.0, r.width()), std::max(1.0, r.height())); };
  const float twelfth7 = 7.f / 12;
  // Both stops have the same grey, so the separator is one even colour along its height.
  const std::vector<KGradientStop> separator{{KColor::deviceHSB(twelfth7, 0, 0.75f, 1), 0.3}, {KColor::deviceHSB(twelfth7, 0, 0.75f, 1), 1}};
  // The light gradients leave the window material showing; without one the opaque look is drawn.
  if (prefs_ && prefs_->PrefUseVibrancy() && kVibrancyAvailable) {
    canvas.drawGradient(KPath::rect(atLeast1(QRectF(A, 0, 4000, 2))),
                        {{KColor::calibratedHSB(0.57f, 0, 1, 0.3f), 0}, {KColor::calibratedHSB(0.57f, 0, 1, 0), 1}}, 90);
    // This part takes the upper 37 points and the next one the single row at y = 37. Their fixed
    // width of 4000 reaches beyond the bar instead of following it.
    canvas.drawGradient(KPath::rect(atLeast1(QRectF(A, 0, 4000, 37))),
                        {{KColor::deviceHSB(twelfth7, 0, 1, 1), 0.03}, {KColor::deviceHSB(twelfth7, 0, 0.98f, 1), 0.9}}, 90);
    canvas.drawGradient(KPath::rect(atLeast1(QRectF(A, 37, 4000, 1))),
                        {{KColor::calibratedHSB(0.57f, 0, 0.79f, 1), 0}, {KColor::calibratedHSB(0.57f, 0, 0.79f, 0), 1}}, 90);
  } else {
    const Colors& colors = Colors::sharedColors();
    canvas.setFillColor(windowActive() ? colors.barColor() : colors.barColorInactive());
    // Left of the column only the minimum-x corner is rounded, and right of it only the maximum-x
    // one, so the two parts meet at A with square edges.
    canvas.fill(KPath::roundRect(atLeast1(QRectF(0, 0, A, H)), 4, kCornerMinXMinY));
    canvas.setFillColor(KColor::calibratedRGB(1, 1, 1, 1));
    canvas.fill(KPath::roundRect(atLeast1(QRectF(A, 0, W - A, H)), 4, kCornerMaxXMinY));
  }
  // BarColumnRight gives the pane's last point, so B + 1 is the first one after it: a pane at 200
  // and 300 wide has B = 499 and its line at 500. Drawn last, it lies over either background.
  canvas.drawGradient(KPath::rect(atLeast1(QRectF(B + 1, 0, 1, H))), separator, 90);
}

}  // namespace skylark
