// The Undo bar.
#include "ui/list/view/UndoSendBar.h"

#include <QPointer>

#include <chrono>

#include "platform/foundation/DispatchTimer.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Templates.h"

namespace skylark {

// Puts one line of text and one button on a rounded bar that hides itself when its strip has
// nothing to offer. The constructor, the offers notification and the timer all lead to refresh(),
// which reads the strip again, then places, shows or hides the bar, and starts or ends the timer
// to match. The callbacks hold a QPointer, so one that runs after the bar is gone does nothing.
UndoSendBar::UndoSendBar(const QRectF& frame, std::shared_ptr<UndoSendPort> port, const QString& offersChanged)
    : KView(frame), strip_(std::move(port)) {
  setAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
  button_ = new BlockBtn(QRectF(frame.width() - 80, 6, 70, 20));
  button_->setBlockDrawingBlock(Templates::sharedTemplates().cancelButtonBlock);
  button_->setAutoresizingMask(kViewMinXMargin);
  QPointer<UndoSendBar> self(this);
  button_->setActionBlock([self](KButton*) {
    if (self) self->strip_.press();
  });
  addSubview(button_);
  strip_.setChanged([self] {
    if (!self) return;
    self->button_->setTitle(self->strip_.buttonTitle());
    self->button_->setHidden(self->strip_.buttonTitle().isEmpty());
    self->setToolTip(self->strip_.caption());
    self->setAccessibleName(self->strip_.caption());
    self->setNeedsDisplay();
    self->button_->setNeedsDisplay();
  });
  token_ = NotificationCenter::defaultCenter().addObserver(offersChanged, MainQueue::shared(), [self](const Notification&) {
    if (self) self->refresh();
  });
  setHidden(true);
  refresh();
}

UndoSendBar::~UndoSendBar() {
  if (ticks_) ticks_->cancel();
}

// Can be repeated: refresh() comes here at each tick, and a timer already running is kept, not
// started over. Hiding cancels and drops it, so the next showing starts a new one.
void UndoSendBar::follow(bool shown) {
  if (!shown) {
    if (ticks_) ticks_->cancel();
    ticks_.reset();
    return;
  }
  if (ticks_) return;
  // On the interface's clock, so that tests move the countdown by hand.
  QPointer<UndoSendBar> self(this);
  DispatchTimerOptions options;
  options.clock = KScheduler::shared().clock();
  ticks_ = DispatchTimer::start(std::chrono::milliseconds(250), MainQueue::shared(), [self] {
    if (self) self->refresh();
  }, options);
}

void UndoSendBar::refresh() {
  strip_.refresh();
  const bool shown = strip_.visible();
  // Moved before it is unhidden, so the bar never appears at its old place first. Without a
  // placement it keeps the frame it has.
  if (shown && placement_) setFrame(placement_());
  setHidden(!shown);
  if (shown) raise();
  follow(shown);
  layoutButton();
}

void UndoSendBar::layoutButton() {
  const double w = frame().width();
  button_->setFrame(QRectF(w - 80, 6, 70, 20));
}

void UndoSendBar::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  layoutButton();
}

void UndoSendBar::drawRect(KCanvas& canvas, const QRectF&) {
  const double w = bounds().width(), h = bounds().height();
  const QColor back = KColor::deviceHSB(0.57f, 0.05f, 0.22f, 0.92f);
  canvas.setFillColor(back);
  canvas.fill(KPath::roundedRect(QRectF(4, 2, w - 8, h - 4), 6, 6));
  KTextCell cell(strip_.text(), KFont::system(12), QColor(Qt::white));
  cell.setTruncatesLastVisibleLine(true);
  // The text ends short of the button: in a bar 400 wide it runs from 16 to 306, and the button
  // starts at 320.
  canvas.drawText(cell, QRectF(16, 8, w - 110, 18));
}

}  // namespace skylark
