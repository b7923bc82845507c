// The three-pane split.
#include "ui/main/TolmSplit.h"

#include <QPointer>

#include <algorithm>

#include <chrono>
#include <cmath>

#include "core/Const.h"
#include "core/LogSink.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KRectText.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KWindow.h"
#include "ui/main/PlaceholderPanes.h"

namespace skylark {

namespace {

// x, y, width and height floored, width and height at least 1.
QRectF integral(const QRectF& r) {
  // The floor can turn 210.7 into 210, and the lower bound of 1 means a hidden pane of width 0 is
  // written as 1 in the saved split.
  return QRectF(std::floor(r.x()), std::floor(r.y()), std::max(1.0, std::floor(r.width())),
                std::max(1.0, std::floor(r.height())));
}

// A position that could not be written is reported; the panes stay as they are.
void keep(const Error& written) {
  if (!written.ok()) SystemLog(kLogWordError, QStringLiteral("The split positions were not saved: %1").arg(written.description));
}

}  // namespace

TolmSplit::TolmSplit(const QRectF& frame, std::shared_ptr<PreferenceModel> prefs, UserDefaults& defaults)
    : KSplitView(frame), prefs_(std::move(prefs)), defaults_(defaults) {
  // The member's own default of 400 does not know the preferences, so the reading pane's minimum
  // is taken from them here: 0, 400 or 760.
  limits_.min2 = minBodySize();
  auto& center = KNotificationCenter::defaultCenter();
  center.addObserver(this, kHideShowFolderViewNotification, [this](const Notification&) { hideShowFolderView(); });
  center.addObserver(this, kHideShowBodyViewNotification, [this](const Notification&) { hideShowBodyview(); });
}

TolmSplit::~TolmSplit() {
  // The observers registered in the constructor capture the raw this, so they have to go before
  // the object does.
  KNotificationCenter::defaultCenter().removeObserver(this);
  // Cancelling drops a pending save without writing it; SaveSplit has to run earlier if the last
  // widths are to be kept.
  if (saveId_) KScheduler::shared().cancel(saveId_);
}

// Read afresh at each call, so a changed preference counts from the next pass. Without a model the
// struct's defaults hold: both panes shown, not full width.
SplitPrefs TolmSplit::prefs() const {
  SplitPrefs p;
  if (!prefs_) return p;
  p.useFolder = prefs_->PrefUseFolderView();
  p.useBody = prefs_->PrefUseBodyView();
  p.fullWidth = prefs_->PrefUseFullWidth();
  return p;
}

void TolmSplit::addSubview(KView* view, const QString& key) {
  if (!view || key.isEmpty()) return;
  dictViews_.insert(key, view);
  KSplitView::addSubview(view);
}

// Null when no pane is filed under the key; the callers test for it, so the split also works with
// fewer than three panes.
KView* TolmSplit::viewForKey(const QString& key) const { return dictViews_.value(key); }

void TolmSplit::Initialize() {
  // Setting this first makes BodyResize find the preference already applied and return early, so
  // at the start the reading pane causes no window change of its own. FolderResize must precede
  // ResizeX, which reads the limits and the hidden state it sets.
  bodyPastPresent_ = prefs().useBody;
  FolderResize();
  BodyResize();
  ResizeX();
  SplitResized();
}

qint64 TolmSplit::minBodySize() const { return MinBodySize(prefs()); }

KWindow* TolmSplit::kwindow() const { return dynamic_cast<KWindow*>(window()); }

// A missing pane leaves its rectangle empty, which the layout functions treat as width 0.
SplitFrames TolmSplit::paneFrames() const {
  SplitFrames f;
  if (KView* v = viewForKey(kFolderViewKey)) f.folder = v->frame();
  if (KView* v = viewForKey(kMessageViewKey)) f.list = v->frame();
  if (KView* v = viewForKey(kBodyViewKey)) f.body = v->frame();
  return f;
}

void TolmSplit::applyFrames(const SplitFrames& f) {
  if (KView* v = viewForKey(kFolderViewKey)) v->setFrame(f.folder);
  if (KView* v = viewForKey(kMessageViewKey)) v->setFrame(f.list);
  if (KView* v = viewForKey(kBodyViewKey)) v->setFrame(f.body);
  placeHandles();
  update();
}

void TolmSplit::FolderResize() {
  KView* pane = viewForKey(kFolderViewKey);
  QRectF f = pane ? pane->frame() : QRectF();
  if (!prefs().useFolder) {
    // Stored before the frame is cut to width 0 below, so that showing the column again can bring
    // the old width back.
    SaveViewPositionForKey(kFolderViewKey);
    // With both limits at 0 the layout pass clamps the column to width 0 for as long as it stays
    // hidden.
    limits_.min0 = limits_.max0 = 0;
    if (pane) {
      pane->hide();
      pane->setFrame(QRectF(0, f.y(), 0, f.height()));
    }
  } else {
    const QRectF stored = GetViewPositionForKey(kFolderViewKey);
    // A stored width of 0 is no use for showing the column, so the pane's current frame stays; if
    // that is 0 wide too, the clamp below gives 160.
    if (stored.width() > 0) f = stored;
    f.setWidth(std::clamp(f.width(), double(SplitLimits::kMin0Static), double(SplitLimits::kMax0Static)));
    limits_.min0 = SplitLimits::kMin0Static;
    limits_.max0 = SplitLimits::kMax0Static;
    if (pane) {
      pane->show();
      pane->setFrame(f);
    }
  }
}

void TolmSplit::BodyResize() {
  BodyResizeInput in;
  in.prefs = prefs();
  in.bodyPastPresent = bodyPastPresent_;
  in.frames = paneFrames();
  in.storedBody = GetViewPositionForKey(kBodyViewKey);
  in.limits = limits_;
  in.splitX = frame().x();
  in.splitHeight = frame().height();
  in.divider = dividerThickness();
  const BodyResizeResult r = SplitBodyResize(in);
  // Without a change of the preference since the last call nothing is touched, neither limits nor
  // window.
  if (!r.acted) return;
  // The pane still has its old frame here, as SplitBodyResize only computes values; after the
  // window's resize it would be too late to store it.
  if (r.saveBodyPosition) SaveViewPositionForKey(kBodyViewKey);
  bodyPastPresent_ = r.bodyPastPresent;
  limits_ = r.limits;
  KWindow* w = kwindow();
  if (!w) return;
  const double screen = w->availableScreenWidth();
  QSizeF minSize = r.windowMinSize;
  // A minimum wider than the screen could not be met, so it is capped; a screen width of 0 or less
  // counts as unknown and caps nothing.
  if (screen > 0) minSize.setWidth(std::min(minSize.width(), screen));
  w->setMinSize(minSize);
  const QRectF old = w->frame();
  // The set of panes has changed, so a width refused earlier may be asked for again.
  refusedWidth_ = -1;
  // The pane frames follow from the layout pass that the window's resize causes.
  w->setFrame(QRectF(old.topLeft(), QSizeF(r.windowWidth, old.height())), true);
  if (w->frame().width() == old.width() && old.width() != r.windowWidth) {
    // Refused or clamped: no resize reaches the split, so lay the panes out here.
    ResizeX();
  }
}

bool TolmSplit::ResizeX() {
  // Setting the window's frame below can resize the split and call back into this class; the inner
  // call leaves the layout to the pass already running.
  if (resizing_) return true;
  resizing_ = true;
  SplitLayoutInput in;
  in.prefs = prefs();
  KView* folder = viewForKey(kFolderViewKey);
  in.hasFolder = folder != nullptr;
  // The collapsed state is compared with the preference in SplitLayoutPass, which is how a drag
  // that shut or opened the column is noticed.
  in.folderCollapsed = folder && isSubviewCollapsed(folder);
  in.frames = paneFrames();
  in.secondRectX = secondRectX_;
  in.thirdRectX = thirdRectX_;
  in.limits = limits_;
  in.splitX = frame().x();
  in.splitWidth = frame().width();
  in.splitHeight = frame().height();
  in.divider = dividerThickness();
  if (auto l = Logic::sharedLogic()) in.osVersion = l->OSXVERSION();
  const SplitLayoutResult r = SplitLayoutPass(in);
  limits_ = r.limits;
  // Filled only when a drag contradicted the preference. Storing the new value makes the next pass
  // find column and preference in agreement.
  if (r.saveUseFolder && prefs_) {
    if (folder) folder->setHidden(!*r.saveUseFolder);
    prefs_->SaveUseFolderView(*r.saveUseFolder);
  }

  KWindow* w = kwindow();
  if (w) {
    const double screen = w->availableScreenWidth();
    QSizeF minSize = r.windowMinSize;
    if (screen > 0) minSize.setWidth(std::min(minSize.width(), screen));
    w->setMinSize(minSize);
    const QRectF old = w->frame();
    const double wanted = screen > 0 ? std::min(r.totalWidth, screen) : r.totalWidth;
    // A window that grants less would otherwise be asked again at every pass. If 1300 is wanted
    // and 1280 granted, 1300 is remembered and skipped until another width is wanted or BodyResize
    // clears it.
    if (r.totalWidth != old.width() && wanted != old.width() && wanted != refusedWidth_) {
      w->setFrame(QRectF(old.topLeft(), QSizeF(wanted, old.height())), true);
      refusedWidth_ = w->frame().width() == wanted ? -1 : wanted;
    }
  }
  // Laid out against the width the window has now, whatever it granted.
  const SplitFrames fitted = FitPanesToWidth(r.frames, frame().width(), in.prefs.useBody, in.divider, limits_.min1);
  applyFrames(fitted);
  // The next pass compares the list and reading pane with these frames to tell a widened list from
  // a narrowed window, so they hold what was really laid out.
  secondRectX_ = fitted.list;
  thirdRectX_ = fitted.body;
  scheduleSave();
  // Cleared only after applyFrames, so callbacks caused by the new pane frames still find the pass
  // running.
  resizing_ = false;
  return true;
}

void TolmSplit::SplitResized() {
  // If the split is destroyed before the block runs, the pointer reads null and nothing is posted.
  QPointer<TolmSplit> self(this);
  KScheduler::shared().dispatchMain([self] {
    if (!self) return;
    // Delivered before post returns, so a pointer that does not own the split is enough.
    const std::shared_ptr<TolmSplit> split(std::shared_ptr<void>(), self.data());
    KNotificationCenter::defaultCenter().post(Notification(kSplitResizeNotification, split));
  });
}

void TolmSplit::hideShowFolderView() {
  // This must come before ResizeX. With the preference already switched off but the column still
  // visible, the layout pass would take it for a column dragged open and store the preference as
  // on again.
  FolderResize();
  // The pane's new width moves the panes beside it.
  ResizeX();
  SplitResized();
}

void TolmSplit::hideShowBodyview() {
  BodyResize();
  SplitResized();
}

QList<float> TolmSplit::LoadSplit(const UserDefaults& defaults) {
  QList<float> widths{210, 360, 700};
  const QVariant stored = defaults.value(kSplitSaveKey);
  // Anything but a map gives the starting widths. Once a map is stored, all three widths come from
  // its rectangles, and a missing entry does not fall back to the starting width.
  if (stored.typeId() != QMetaType::QVariantMap) return widths;
  const QVariantMap map = stored.toMap();
  const char* keys[] = {"split_1", "split_2", "split_3"};
  for (int i = 0; i < 3; ++i) widths[i] = float(RectFromString(map.value(QLatin1String(keys[i])).toString()).width());
  return widths;
}

void TolmSplit::SaveSplit() {
  // A direct call, as at quit, replaces the pending save, so the same widths are not written a
  // second time later.
  if (saveId_) {
    KScheduler::shared().cancel(saveId_);
    saveId_ = 0;
  }
  const SplitFrames f = paneFrames();
  QVariantMap map;
  map.insert(QStringLiteral("split_1"), StringFromRect(integral(f.folder)));
  map.insert(QStringLiteral("split_2"), StringFromRect(integral(f.list)));
  map.insert(QStringLiteral("split_3"), StringFromRect(integral(f.body)));
  Const::Test([&] {
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) parts << it.key() + QStringLiteral(" = ") + it.value().toString();
    return QStringLiteral("Save {%1}").arg(parts.join(QStringLiteral("; ")));
  });
  keep(defaults_.setValue(kSplitSaveKey, map));
  // These two keys hold the frames unrounded, apart from the map above; FolderResize and
  // BodyResize read them back when a pane is shown again.
  SaveViewPositionForKey(kBodyViewKey);
  SaveViewPositionForKey(kFolderViewKey);
}

void TolmSplit::SaveViewPositionForKey(const QString& key) {
  const KView* v = viewForKey(key);
  keep(defaults_.setValue(key, StringFromRect(v ? v->frame() : QRectF())));
}

QRectF TolmSplit::GetViewPositionForKey(const QString& key) const {
  // An empty rectangle stands for nothing stored, so callers test the width for more than 0 before
  // using it.
  if (!defaults_.contains(key)) return QRectF();
  return RectFromString(defaults_.stringValue(key));
}

void TolmSplit::scheduleSave() {
  // The widths are saved 1 s after the last change as well as at quit, so a crash keeps them. A
  // drag changes them at every step: the step only moves the due time, and the one pending block
  // waits again for what is left when it finds the time moved.
  saveDue_ = KScheduler::shared().now() + std::chrono::seconds(1);
  if (!saveId_) armSave(std::chrono::seconds(1));
}

void TolmSplit::armSave(KScheduler::Duration delay) {
  QPointer<TolmSplit> self(this);
  saveId_ = KScheduler::shared().after(delay, KScheduler::mainQueue(), [self] {
    if (!self) return;
    // The block has been used up, so its id is cleared first: SaveSplit then has nothing to
    // cancel, and armSave can file a new one.
    self->saveId_ = 0;
    const KScheduler::Duration now = KScheduler::shared().now();
    // Changes at 0 s and 0.6 s: the block set for 1 s finds the due time at 1.6 s, waits another
    // 0.6 s and saves then.
    if (now < self->saveDue_)
      self->armSave(self->saveDue_ - now);
    else
      self->SaveSplit();
  });
}

void TolmSplit::drawDividerInRect(KCanvas& canvas, const QRectF& rect) {
  const QRectF m = viewForKey(kMessageViewKey) ? viewForKey(kMessageViewKey)->frame() : QRectF();
  // A divider is told by its place, not its index: with the list at x 211 and 360 wide, one at 571
  // gives 0 and counts as list and body, one at 210 gives -361 and does not.
  const bool listBody = std::abs(std::trunc(rect.x() - (m.x() + m.width()))) < 5;
  const QColor grey = KColor::deviceHSB(0.5833f, 0, 0.75f, 1);
  const QColor dark = KColor::deviceHSB(0.5833f, 0.16f, 0.17f, 1);
  const bool darkOne = !listBody && prefs_ && (prefs_->PrefAccountBar() || prefs_->PrefUseFolderView());
  canvas.setFillColor(darkOne ? dark : grey);
  canvas.fillRect(rect);
}

double TolmSplit::constrainMinCoordinate(KSplitView&, double proposedMin, int dividerIndex) {
  return SplitConstrainMin(proposedMin, dividerIndex, limits_);
}

double TolmSplit::constrainMaxCoordinate(KSplitView&, double proposedMax, int dividerIndex) {
  return SplitConstrainMax(proposedMax, dividerIndex, limits_);
}

// Collapsing is how a drag hides the folder column; ResizeX then sees it collapsed and switches
// the preference off.
bool TolmSplit::canCollapseSubview(KSplitView&, KView* subview) { return dynamic_cast<FolderView*>(subview) != nullptr; }

bool TolmSplit::resizeSubviewsWithOldSize(KSplitView&, QSizeF) {
  // The old size is not needed, since the pass works from the current frames. During a pass only
  // the notification is sent.
  if (!resizing_) ResizeX();
  SplitResized();
  return true;
}

void TolmSplit::splitViewDidResizeSubviews(KSplitView&) {
  if (!resizing_) ResizeX();
  SplitResized();
}

}  // namespace skylark
