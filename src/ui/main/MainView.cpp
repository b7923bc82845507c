// The main window's root view.
#include "ui/main/MainView.h"

#include <QPaintEvent>
#include <QPointer>

#include "ui/main/TolmSplit.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KScheduler.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/PlaceholderPanes.h"

namespace skylark {

// Builds the account bar and the split with its three panes, then keeps their frames in step with
// the account-bar preference. The initial frames come from the saved split widths; layoutCustom,
// queued at the end and again on each notification or resize, sets the bar and split frames from
// the preference and bounds of that moment. Painting fills the theme's background unless vibrancy
// is in use, and the first paint after a handler is set releases that handler once.
MainView::MainView(const QRectF& frame, std::shared_ptr<PreferenceModel> prefs, UserDefaults& defaults, qint64 osVersion)
    : KView(frame), prefs_(std::move(prefs)), accountBarWidth_(accountBarWidth(osVersion)) {
  setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  const QList<float> w = TolmSplit::LoadSplit(defaults);
  const double height = frame.height();

  accLeft_ = new AccountLeftView(QRectF(0, 0, accountBarWidth_, height));
  addSubview(accLeft_);

  // The split gets what the bar leaves: a frame 1000 wide with a 78-point bar gives it 922,
  // starting at x 78.
  splitX_ = new TolmSplit(QRectF(accountBarWidth_, 0, frame.width() - accountBarWidth_, height), prefs_, defaults);
  const double splitHeight = splitX_->frame().height();
  // The order makes them panes 0, 1 and 2, whatever their widths.
  fv_ = new FolderView(QRectF(0, 0, w[0], splitHeight));
  fv_->setViewId(kFolderViewKey);
  splitX_->addSubview(fv_, fv_->viewId());
  mv_ = new MessagesView(QRectF(0, 0, w[1], splitHeight), osVersion);
  mv_->setViewId(kMessageViewKey);
  splitX_->addSubview(mv_, mv_->viewId());
  bv_ = new BodyView(QRectF(0, 0, w[2], splitHeight));
  bv_->setViewId(kBodyViewKey);
  splitX_->addSubview(bv_, bv_->viewId());

  addSubview(splitX_);
  splitX_->setDelegate(splitX_);
  splitX_->Initialize();

  // The observer captures a bare this, so it must stay paired with the removal in the destructor.
  KNotificationCenter::defaultCenter().addObserver(this, kHideShowAccountBarNotification,
                                                   [this](const Notification&) { hideShowAccountBar(); });
  layoutCustom();
}

MainView::~MainView() { KNotificationCenter::defaultCenter().removeObserver(this); }

void MainView::layoutCustom() {
  // The block may run after the view is gone, so it holds a QPointer and tests it before touching
  // any member.
  QPointer<MainView> self(this);
  KScheduler::shared().dispatchMain([self] {
    if (!self) return;
    // Without a preference model the bar is shown.
    const bool bar = !self->prefs_ || self->prefs_->PrefAccountBar();
    const QRectF b = self->bounds();
    self->accLeft_->setHidden(!bar);
    self->accLeft_->setFrame(QRectF(0, 0, self->accountBarWidth_, b.height()));
    // With bounds 1000 wide and a 78-point bar, the split is at x 78 and 922 wide; with the bar
    // hidden it starts at 0 and takes all 1000.
    self->splitX_->setFrame(bar ? QRectF(self->accountBarWidth_, 0, b.width() - self->accountBarWidth_, b.height())
                                : QRectF(0, 0, b.width(), b.height()));
  });
}

void MainView::changedAccountBarBtn() {
  // Nothing is laid out here: the frames follow when the account-bar notification reaches the
  // observer set in the constructor.
  if (prefs_) prefs_->ShowViewAccountBar(!prefs_->PrefAccountBar());
}

void MainView::SaveSplit() { splitX_->SaveSplit(); }

QColor MainView::backgroundForTheme(qint64 theme) {
  const float twoThirds = 0.6667f;
  // Zero saturation at full brightness makes 4, 5 and 8 pure white, and 11 is the one dark ground.
  // The cases listed above default share its pale grey, so an unknown value such as 99 looks like
  // theme 6.
  switch (theme) {
    case 2: return KColor::deviceHSB(twoThirds, 0.01f, 0.85f, 1);
    case 4:
    case 5:
    case 8: return KColor::deviceHSB(twoThirds, 0, 1, 1);
    case 7: return KColor::deviceHSB(twoThirds, 0.01f, 0.90f, 1);
    case 11: return KColor::calibratedHSB(0.57f, 0.18f, 0.16f, 1);
    case 3:
    case 6:
    case 9:
    case 10:
    case 12:
    default: return KColor::deviceHSB(twoThirds, 0.01f, 0.95f, 1);
  }
}

void MainView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  // Vibrancy would show through an unpainted view; where there is none the theme colour is painted.
  if (prefs_ && prefs_->PrefUseVibrancy() && kVibrancyAvailable) return;
  canvas.setFillColor(backgroundForTheme(prefs_ ? prefs_->Theme() : 6));
  // Fills the whole bounds, however small the dirty part is.
  canvas.fillRect(bounds());
}

void MainView::paintEvent(QPaintEvent* event) {
  KView::paintEvent(event);
  if (!firstFrame_) return;
  // After the paint event, so the frame the children paint in the same pass is complete too.
  auto done = std::move(firstFrame_);
  // A moved-from std::function is not guaranteed to be empty; clearing it makes the test above
  // stop later paints from running the handler again.
  firstFrame_ = nullptr;
  // The block owns the handler and not the view, so it still runs if the view is destroyed in
  // between.
  KScheduler::mainQueue()->async([done] { done(); });
}

}  // namespace skylark
