// The sync and sending strip.
#include "ui/list/view/MessageUpdateView.h"

#include <QPointer>
#include <cmath>

#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/QuillProgressIndicator.h"
#include "ui/appearance/Templates.h"

namespace skylark {

namespace {
// The messages the folder holds now: its recounted local count moves once a bunch of older mail
// (up to 5,000 messages), the count at hand with every piece stored. Both are atomics, no fetch.
qint64 heldCount(const FolderModel& folder) { return qint64(std::max<quint64>(folder.localCount(), folder.Countx())); }

// The center matches these names by their text, so the mixed spelling and case are part of the
// contract: a changed letter here silently cuts the strip off from whoever posts the notification.
const QString kStartChecking = QStringLiteral("startcheckingfolder");
const QString kStopChecking = QStringLiteral("stopcheckingfolder");
const QString kStartSending = QStringLiteral("STARTSENDINGMESSAGE");
const QString kStopSending = QStringLiteral("STOPSENDINGMESSAGE");
const QString kCurrentSending = QStringLiteral("CURRENTSENDINGMESSAGE");
const QString kFilterAnimation = QStringLiteral("filterAnimation");
}  // namespace

// Both subviews start hidden, and the frames given here are provisional for the button, which
// layoutCustom() places anew. The hooks are looked up at each use, so they can be set after
// construction.
MessageUpdateView::MessageUpdateView(const QRectF& frame) : KView(frame) {
  setAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
  const double w = frame.width();
  cancelSend_ = new BlockBtn(QRectF(std::ceil(w - 80), 23, 50, 20));
  cancelSend_->setTitle(QStringLiteral("Cancel"));
  cancelSend_->setBlockDrawingBlock(Templates::sharedTemplates().cancelButtonBlock);
  cancelSend_->setActionBlock([this](KButton*) {
    if (hooks_.cancelSend) hooks_.cancelSend();
  });
  cancelSend_->setHidden(true);
  cancelSend_->setAutoresizingMask(kViewMinXMargin);
  addSubview(cancelSend_);
  progress_ = new QuillProgressIndicator(QRectF(20, 40, 16, 16));
  progress_->setHidden(true);
  addSubview(progress_);
  observe();
  // A new account syncs with no refresh asked for: the selected folder's counts are atomics the
  // back end moves as it stores, so reading them twice a second costs no fetch.
  QPointer<MessageUpdateView> self(this);
  // Runs for the whole life of the view, unlike poll_, which lives only during a check; the
  // destructor cancels it.
  follow_ = DispatchTimer::start(std::chrono::milliseconds(500), MainQueue::shared(), [self] {
    if (self) self->followSelected();
  });
}

// Feeds the selected folder's state into state_ and touches the subviews only when something shown
// has changed. With no folder, or one that is not on a server, it passes empty names, zero counts
// and "already fetched", so what an earlier selection left behind can be dropped.
void MessageUpdateView::followSelected() {
  const FolderPtr folder = hooks_.selectedFolder ? hooks_.selectedFolder() : nullptr;
  const bool server = folder && !folder->isNotImap();
  const auto account = server ? folder->acc() : nullptr;
  const QString accountName = account ? account->mail() : QString();
  const QString folderName = !server ? QString() : folder->displayName().isEmpty() ? folder->name() : folder->displayName();
  const QString error = server && hooks_.accountError ? hooks_.accountError(folder) : QString();
  // Taken before the two follow calls below, which may alter both values; the comparisons at the
  // end need the old ones.
  const bool wasBusy = state_.busy();
  const QString oldError = state_.accountError;
  bool changed = state_.followFirstSync(accountName, folderName, server ? heldCount(*folder) : 0,
                                        server ? qint64(folder->onlineCount()) : 0, !server || folder->fetched() != 0);
  // The call stands left of the || on purpose: with `changed` first, a true value would
  // short-circuit and the account error would not be recorded in this tick.
  changed = state_.followAccountError(error) || changed;
  // Three outcomes: nothing left to show clears and parks the strip, work in progress turns the
  // spinner, and a strip shown without work, such as for an error alone, stands with the spinner
  // stopped.
  if (changed || wasBusy != state_.busy()) {
    if (!state_.Showing()) Stop();
    else if (state_.busy()) progress_->start();
    else progress_->stop(true);
    layoutCustom();
  }
  // While a first sync runs, each tick repaints even when no change was reported.
  if (state_.firstSyncing || changed || oldError != state_.accountError) setNeedsDisplay();
}

// Observers and timers go before the members they use. The callbacks hold the view through a
// QPointer, so one that runs after the view is gone does nothing.
MessageUpdateView::~MessageUpdateView() {
  tokens_.clear();
  if (poll_) poll_->cancel();
  if (follow_) follow_->cancel();
}

void MessageUpdateView::observe() {
  auto& center = NotificationCenter::defaultCenter();
  QPointer<MessageUpdateView> self(this);
  // The handler is copied into the observer because it outlives this function; the main queue
  // delivers it on the same thread as the timers, so state_ needs no lock.
  auto on = [&](const QString& name, std::function<void(MessageUpdateView&, const Notification&)> fn) {
    tokens_.push_back(center.addObserver(name, MainQueue::shared(), [self, fn](const Notification& n) {
      if (self) fn(*self, n);
    }));
  };
  on(kStartChecking, [](MessageUpdateView& v, const Notification& n) { v.StartCheckingFolder(n.objectAs<FolderModel>()); });
  on(kStopChecking, [](MessageUpdateView& v, const Notification&) { v.StopCheckingfolder(); });
  on(kStartSending, [](MessageUpdateView& v, const Notification& n) { v.StartSendingMessage(n.objectAs<LightModel>()); });
  on(kCurrentSending, [](MessageUpdateView& v, const Notification& n) { v.CurrentSendingMessage(n.objectAs<LightModel>()); });
  on(kStopSending, [](MessageUpdateView& v, const Notification&) { v.StopSendingMessage(); });
  on(kFilterAnimation, [](MessageUpdateView& v, const Notification&) { v.layoutCustom(); });
}

// Two folders can be involved: the selected one decides the text and its last update time, while
// the one being synced supplies the counts polled below.
void MessageUpdateView::StartCheckingFolder(const FolderPtr& synced) {
  const FolderPtr selected = hooks_.selectedFolder ? hooks_.selectedFolder() : nullptr;
  const bool server = selected && !selected->isNotImap();
  QString last;
  if (selected && selected->lastUpdate().isValid()) {
    last = hooks_.dateText ? hooks_.dateText(selected->lastUpdate()) : selected->lastUpdate().toString(Qt::ISODate);
  }
  if (state_.startChecking(server, last)) {
    cancelSend_->setHidden(true);
    progress_->start();
  }
  // Held weakly: the strip does not keep a folder alive, and pollFirstSync() has to lock it each
  // time.
  synced_ = synced;
  if (state_.checking && synced && synced->fetched() == 0) {
    // Called once directly so that the counts appear at once and not after the first half second.
    pollFirstSync();
    // The counts are atomics the back end moves as it stores messages: reading them is no fetch.
    QPointer<MessageUpdateView> self(this);
    // A second start during a check keeps the running timer, which reads synced_ at each tick and
    // so moves on to the new folder by itself.
    if (!poll_) {
      poll_ = DispatchTimer::start(std::chrono::milliseconds(500), MainQueue::shared(), [self] {
        if (self) self->pollFirstSync();
      });
    }
  }
  layoutCustom();
}

void MessageUpdateView::pollFirstSync() {
  const FolderPtr folder = synced_.lock();
  if (!folder || !state_.checking) return;
  const auto account = folder->acc();
  const QString accountName = account ? account->mail() : QString();
  const QString folderName = folder->displayName().isEmpty() ? folder->name() : folder->displayName();
  state_.firstSync(accountName, folderName, heldCount(*folder), qint64(folder->onlineCount()));
  setNeedsDisplay();
}

void MessageUpdateView::StopCheckingfolder() {
  if (poll_) poll_->cancel();
  // The pointer must be emptied too: StartCheckingFolder() makes a timer only when poll_ is null,
  // so a cancelled one left here would leave the next first sync without updates.
  poll_.reset();
  synced_.reset();
  if (state_.stopChecking()) Stop();
  setNeedsDisplay();
}

void MessageUpdateView::StartSendingMessage(const LightModelPtr& message) {
  const bool fresh = state_.startSending(message != nullptr, message ? message->subjectString() : QString());
  // Outside the `fresh` test, so the button comes back for each message and not only for the first
  // of a run.
  cancelSend_->setHidden(false);
  if (fresh) {
    progress_->start();
    layoutCustom();
  }
  setNeedsDisplay();
}

void MessageUpdateView::CurrentSendingMessage(const LightModelPtr& message) {
  // Progress that arrives after sending has stopped is dropped, so it cannot bring the bar back.
  if (!state_.sending || !message) return;
  const DetailPtr detail = message->_realExt();
  state_.sendProgress(detail ? detail->sendProgress.load() : 0);
  layoutCustom();
}

void MessageUpdateView::StopSendingMessage() {
  cancelSend_->setHidden(true);
  if (state_.stopSending()) Stop();
  setNeedsDisplay();
}

// Clears the texts but none of the flags in state_; layoutCustom() then asks Showing() whether the
// strip is parked, so callers update the state first.
void MessageUpdateView::Stop() {
  state_.updateString.clear();
  state_.updateStringSending.clear();
  cancelSend_->setHidden(true);
  progress_->stop(true);
  layoutCustom();
}

void MessageUpdateView::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  layoutCustom();
}

// Shown, the strip lies over the bottom of the scroll view: with the bottom at 600 and a height of
// 60 it starts at 540. Otherwise, or with no scroll view set, it is parked at the parent's full
// height, just past its edge.
void MessageUpdateView::layoutCustom() {
  const double w = frame().width(), h = frame().height();
  cancelSend_->setFrame(QRectF(w - 70, 34, 60, 22));
  if (KView* parent = superview()) {
    const double pw = parent->frame().width();
    if (Showing() && scrollLeft2_) setFrame(QRectF(0, scrollLeft2_->frame().bottom() - h, pw, h));
    else setFrame(QRectF(0, parent->frame().height(), pw, h));
  }
  setNeedsDisplay();
}

void MessageUpdateView::drawRect(KCanvas& canvas, const QRectF&) {
  const double w = bounds().width(), h = bounds().height();
  // Without a theme hook the value 6 leads to the last branch, the white fade.
  const qint64 theme = hooks_.theme ? hooks_.theme() : 6;
  if (theme == 11) {
    const QColor c = KColor::deviceHSB(0.57f, 0.18f, 0.16f, 1);
    canvas.drawGradient(KPath::rect(QRectF(0, 0, w, h)), {{KColor::withAlpha(c, 0), 0}, {c, 1.0}}, 90);
  } else if (theme == 2) {
    const QColor c = KColor::deviceHSB(0.57f, 0, 0.95f, 1);
    canvas.drawGradient(KPath::rect(QRectF(0, 10, w, h)), {{KColor::withAlpha(c, 0), 0}, {c, 0.7}}, 90);
  } else {
    const QColor c = KColor::deviceHSB(0.57f, 0, 1.0f, 1);
    const bool profile = hooks_.useProfileColor && hooks_.useProfileColor();
    const QRectF r = profile ? QRectF(6, 10, w - 6, h) : QRectF(0, 10, w, h);
    canvas.drawGradient(KPath::rect(r), {{KColor::withAlpha(c, 0), 0}, {c, 0.35}}, 90);
  }
  const bool bar = state_.sending || state_.firstSyncShown();
  if (bar) {
    const Colors& colors = Colors::sharedColors();
    // For a width of 300 the track starts at 160 / 2 + 1 = 81.
    const double x = std::ceil(w - 140) / 2 + 1;
    canvas.drawGradient(KPath::rect(QRectF(x, 48, SyncStripState::kTrackWidth, 2)),
                        {{colors.lightGray(), 0}, {colors.lightGray(), 1}}, 90);
    const double filled = SyncStripState::barWidth(state_.barPercent());
    if (filled > 0) {
      canvas.setFillColor(colors.sending());
      canvas.fillRect(QRectF(x, 48, filled, 2));
    }
  }
  KTextCell cell(state_.text(), KFont::system(12), theme == 11 ? QColor(Qt::white) : QColor(Qt::black));
  cell.setAlignment(KTextCell::Alignment::centre);
  cell.setTruncatesLastVisibleLine(true);
  // An error alone has the strip to itself: two lines, so that a narrow list keeps its cause.
  if (!bar && !state_.accountError.isEmpty() && state_.updateStringSending.isEmpty()) {
    cell.setWraps(true);
    canvas.drawText(cell, QRectF(20, 24, w - 40, 34));
    return;
  }
  // With a bar the text box spans 30 to 48 and ends where the track begins; without one it drops
  // to 40. The margin of 40 clears the spinner, which ends at 36.
  canvas.drawText(cell, QRectF(40, bar ? 30 : 40, w - 80, 18));
}

}  // namespace skylark
