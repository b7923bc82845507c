// The message row cell.
#include "ui/list/view/MessageCellView.h"

#include <QCoreApplication>
#include <QEnterEvent>

#include <cmath>
#include <deque>

#include "core/PreferenceModel.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTrackingArea.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/rows/RowDrawing.h"
#include "ui/list/view/MessageCellHost.h"

namespace skylark {

namespace {

// Shows one message per cell as a row image with live buttons laid over it. Binding a message
// resets the cell, computes the layout and places the buttons; drawing then takes the image from
// the cell's canvas under a key made of what the picture depends on. Hovering starts a timer that
// reveals the menu buttons, and clicks are passed to the host. Cells whose sender picture changed
// share one queue, drained a few at a time on the main queue; its state has no lock, so it must
// stay on the main thread.
QString localized(const char* text) { return QCoreApplication::translate("MessageCellView", text); }

KImage named(const QString& name) { return KImageRegistry::shared().imageNamed(name); }

KImage tinted(const QString& name, const QColor& color) {
  const KImage image = named(name);
  // A picture that isn't registered stays null instead of being tinted.
  return image.isNull() ? image : image.tinted(color);
}

// The flag's picture for a colour code: the colours of the flag menu.
KImage flagImage(qint64 code) {
  // Entry 0 only fills the place, so a code can index the table directly: 3 gives orange (245,
  // 140, 30). Codes of 0 or less, or above 6, never reach the table and get the unselected flag.
  static const QColor colors[] = {QColor(), QColor(230, 60, 50), QColor(240, 200, 40), QColor(245, 140, 30),
                                  QColor(150, 80, 200), QColor(40, 120, 230), QColor(60, 180, 80)};
  if (code <= 0 || code > 6) return named(QStringLiteral("flagsunselected"));
  return tinted(QStringLiteral("flags"), colors[code]);
}

// Sender pictures arriving together (a burst of searches answered) would each draw their rows
// again inside one paint. A row whose only change is its sender's picture shows its last image for
// that frame and is drawn on the next turns of the main queue, kPictureRedrawsPerTurn a turn, then
// shown: a paint only ever copies such a row's image.
constexpr int kPictureRedrawsPerPaint = 0;
constexpr int kPictureRedrawsPerTurn = 2;
int pictureRedrawsThisTurn = 0;
bool pictureTurnPosted = false;
// Guarded pointers, because a cell can be destroyed while it waits; its entry then reads as null.
std::deque<QPointer<MessageCellView>> cellsWaitingForPicture;
bool pictureDrawPosted = false;

// Counts picture redraws within one turn of the main queue; the first call of a turn posts the
// reset for the next. With the allowance at 0 the test fails at every call, so each picture-only
// change is put off. An allowance of 1 would let one row per turn draw at once.
bool takePictureRedraw() {
  if (!pictureTurnPosted) {
    pictureTurnPosted = true;
    MainQueue::shared()->async([] {
      pictureRedrawsThisTurn = 0;
      pictureTurnPosted = false;
    });
  }
  return pictureRedrawsThisTurn++ < kPictureRedrawsPerPaint;
}

void drawWaitingPictures() {
  // Cleared before the loop so that a cell queued from now on can post a turn of its own. The test
  // after the loop then avoids posting a second one.
  pictureDrawPosted = false;
  for (int drawn = 0; drawn < kPictureRedrawsPerTurn && !cellsWaitingForPicture.empty();) {
    const QPointer<MessageCellView> cell = cellsWaitingForPicture.front();
    cellsWaitingForPicture.pop_front();
    // Destroyed cells are dropped without using up the turn's share. With five live cells waiting,
    // the turns draw 2, 2 and 1.
    if (!cell) continue;
    cell->drawPictureNow();
    ++drawn;
  }
  if (!cellsWaitingForPicture.empty() && !pictureDrawPosted) {
    pictureDrawPosted = true;
    MainQueue::shared()->async([] { drawWaitingPictures(); });
  }
}

}  // namespace

MessageCellView::MessageCellView(const QRectF& frame) : KView(frame) {
  setViewId(kIdentifier);
  setAutoresizingMask(kViewWidthSizable);
  makeControls();
}

MessageCellView::~MessageCellView() {
  // A pending reveal has no use once the cell is gone.
  if (revealTimer_) KScheduler::shared().cancel(revealTimer_);
}

void MessageCellView::makeControls() {
  const Colors& colors = Colors::sharedColors();
  const double w = frame().width();
  auto fading = [](DropButton* b, QString tip) {
    b->setHoverAlpha(true);
    b->setToolTip(tip);
  };
  db_ = new DropButton(QRectF(w - 43, 3, 30, 30), tinted(QStringLiteral("plus"), colors.excerptColor()));
  db_->setAlternateImage(tinted(QStringLiteral("plus"), colors.sending()));
  db_->setTag(0);
  fading(db_, localized("Menu"));
  // The three companions start at the menu button's corner with a token size. hideHoverButtons and
  // reveal give them their real frames.
  lb_ = new DropButton(QRectF(db_->frame().x(), db_->frame().y(), 8, 8), tinted(QStringLiteral("m_Label"), colors.excerptColor()));
  lb_->setTag(1);
  fading(lb_, localized("Labels"));
  folderb_ = new DropButton(QRectF(db_->frame().x(), db_->frame().y(), 8, 8), tinted(QStringLiteral("m_folder"), colors.excerptColor()));
  folderb_->setTag(2);
  fading(folderb_, localized("Folders"));
  markb_ = new DropButton(QRectF(db_->frame().x(), db_->frame().y(), 8, 8), tinted(QStringLiteral("m_memo"), colors.excerptColor()));
  markb_->setTag(3);
  fading(markb_, localized("Mark"));
  // A flexible left margin keeps these at the right edge when the row is widened.
  for (DropButton* b : {db_, lb_, folderb_, markb_}) b->setAutoresizingMask(kViewMinXMargin);

  starredButton_ = new BlockBtn(QRectF(20, 60, 18, 18));
  starredButton_->setImage(tinted(QStringLiteral("starrediconstarryunreade"), colors.excerptColor()));
  starredButton_->setAlternateImage(named(QStringLiteral("starrediconv")));
  starredButton_->setAlterAlpha(0.2, 1.0);
  starredButton_->setSwitchMode(true);
  starredButton_->setState(kOffState);

  cancelSend_ = new BlockBtn(QRectF(std::ceil(w - 80), 23, 50, 20));
  cancelSend_->setTitle(localized("Cancel"));
  cancelSend_->setAutoresizingMask(kViewMinXMargin);

  flagButton_ = new DropButton(QRectF(20, 20, 14, 14), named(QStringLiteral("flagsunselected")));
  flagButton_->setAlternateImage(named(QStringLiteral("flags")));
  flagButton_->setToolTip(localized("Flag this Message"));
  flagButton_->setAlterAlpha(0, 1.0);

  importantButton_ = new KView(QRectF(20, 60, 12, 12));
  importantButton_->setDrawingBlock([](KView& v, KCanvas& c, const QRectF&) {
    const KImage image = named(QStringLiteral("importantRound"));
    // Without a registered picture the mark draws nothing.
    if (!image.isNull()) c.drawImage(image, v.bounds(), QRectF(), KCompositing::sourceOver, 1, true);
  });
  importantButton_->setHidden(true);

  const QColor dot = KColor::hsbDegrees(195, 1, 1, 1);
  unreadButton_ = new BlockBtn(QRectF(5, 60, 12, 12));
  unreadButton_->setImage(tinted(QStringLiteral("read"), dot));
  unreadButton_->setAlternateImage(tinted(QStringLiteral("read"), dot));
  unreadButton_->setAlterAlpha(0, 1.0);
  unreadButton_->setSwitchMode(true);
  unreadButton_->setState(kOffState);

  cr_ = new DropButton(QRectF(w - 71, 60, 10, 10), named(QStringLiteral("cancel")));
  cr_->setTag(0);
  cr_->setHoverAlpha(true);
  cr_->setHidden(true);
  cr_->setAutoresizingMask(kViewMinXMargin);

  for (KView* v : std::initializer_list<KView*>{db_, lb_, folderb_, markb_, starredButton_, cancelSend_, flagButton_,
                                                importantButton_, unreadButton_, cr_})
    addSubview(v);

  // The button blocks capture a guarded pointer, so one that runs after the cell is destroyed
  // finds null and returns.
  QPointer<MessageCellView> self(this);
  auto menu = [self](int tag) {
    return [self, tag](KButton*) {
      // A cell that has no host, no message or no row around it opens no menu.
      if (self && self->host_ && self->message_ && self->superview()) self->host_->showMenu(*self, tag);
    };
  };
  db_->setActionBlock(menu(0));
  cr_->setActionBlock(menu(0));
  lb_->setActionBlock(menu(1));
  folderb_->setActionBlock(menu(2));
  markb_->setActionBlock(menu(3));
  flagButton_->setActionBlock(menu(-1));
  starredButton_->setActionBlock([self](KButton*) { if (self) self->Starred(); });
  unreadButton_->setActionBlock([self](KButton*) { if (self) self->Unread(); });
  cancelSend_->setActionBlock([self](KButton*) { if (self) self->CancelSend(); });
}

void MessageCellView::Layoutx(const LightModelPtr& message, MessageCellHost* host) {
  RowContent content;
  // A null message still goes through bindContent, which empties the cell.
  if (message) content = contentFromMemory(message, host);
  bindContent(message, std::move(content), host);
}

RowContent MessageCellView::contentFromMemory(const LightModelPtr& message, MessageCellHost* host) {
  // This object must exist before RowContent::of runs and last until missed() is asked: it notes
  // which details the content had to do without.
  LightModel::DetailsFromMemory fromMemory;
  RowContent content = RowContent::of(*message, host ? host->selectedFolderCode() : 0, host ? host->preferences() : nullptr);
  // Read on a worker with the frame's other rows, and the row drawn again if it still shows it.
  if (fromMemory.missed() && host) host->detailReads().ask(this, message);
  return content;
}

void MessageCellView::bindContent(const LightModelPtr& message, RowContent content, MessageCellHost* host) {
  message_ = message;
  host_ = host;
  // Cells are reused, so a reveal started for the previous message is cancelled before it can open
  // the buttons on this one. With hover_ cleared as well, the new message needs a fresh enter
  // event.
  if (revealTimer_) {
    KScheduler::shared().cancel(revealTimer_);
    revealTimer_ = 0;
  }
  hover_ = false;
  menuVisible_ = false;
  if (!message_) {
    content_ = RowContent();
    // Marks the layout as stale and drops the image, so nothing of the old message can be shown
    // when the cell is bound again.
    laidOut_ = false;
    canvas_.invalidate();
    return;
  }
  const PreferenceModel* prefs = host_ ? host_->preferences() : nullptr;
  // Must come before the button updates below, which all read content_.
  content_ = std::move(content);
  cr_->setHidden(!content_.isActivelySending());
  hideHoverButtons();
  manageCancel();
  flagButton_->setImage(flagImage(content_.localflags));
  // Messages being sent and local ones show no star, unread or important mark. The important mark
  // also needs its preference on and the message marked so.
  const bool hideMarks = content_.isSending() || content_.isLocal;
  starredButton_->setHidden(hideMarks);
  unreadButton_->setHidden(hideMarks);
  importantButton_->setHidden(hideMarks || !(prefs && prefs->PrefUseImportant() && content_.isFolderImportant));
  starredButton_->setState(content_.isFolderStarred ? kOnState : kOffState);
  unreadButton_->setState(content_.isUnreadX ? kOnState : kOffState);
  // Set ahead of relayout, which moves the star again only if the layout has a frame for it.
  // Otherwise this frame stands.
  if (prefs && prefs->Theme() == 5) starredButton_->setFrame(QRectF(11, 5, 13, 13));
  UpdateFlagBtn();
  relayout(currentContext());
  setNeedsDisplay();
}

void MessageCellView::Refreshx() {
  if (!message_ || !superview()) return;
  // Rereads the content for the same message. Unlike bindContent it leaves the hover state and the
  // reveal timer alone, so buttons already open under the pointer stay open.
  content_ = contentFromMemory(message_, host_);
  Displayx();
}

void MessageCellView::Displayx() {
  // A cell outside a row is left as it is; the next bind sets everything.
  if (!message_ || !superview()) return;
  starredButton_->setState(content_.isFolderStarred ? kOnState : kOffState);
  unreadButton_->setState(content_.isUnreadX ? kOnState : kOffState);
  cr_->setHidden(!content_.isActivelySending());
  manageCancel();
  UpdateFlagBtn();
  relayout(currentContext());
  setNeedsDisplay();
}

void MessageCellView::UpdateFlagBtn() {
  flagButton_->setImage(flagImage(content_.localflags));
  // A set flag stays fully visible. An unset one goes back to showing only under the pointer,
  // which also undoes what a flagged message left on a reused cell.
  if (content_.localflags > 0) {
    flagButton_->setHoverAlpha(false);
    flagButton_->setAlphaValue(1.0);
  } else {
    flagButton_->setAlterAlpha(0, 1.0);  // only under the pointer
  }
}

void MessageCellView::manageCancel() {
  // Both conditions must hold: the selected folder has code 4 and the message is queued. Without a
  // host the button stays hidden.
  cancelSend_->setHidden(!(host_ && host_->selectedFolderCode() == 4 && content_.queuedForSending()));
}

bool MessageCellView::isSelected() const {
  const KTableRowView* row = rowView();
  return row && row->isSelected();
}

// Gives null when the cell has no superview or sits in another kind of view, and isSelected then
// answers false.
KTableRowView* MessageCellView::rowView() const { return dynamic_cast<KTableRowView*>(superview()); }

RowContext MessageCellView::currentContext() const {
  // The host supplies what is common to all rows. Selection and the open menu belong to this cell,
  // so they are written over the host's values.
  RowContext context = host_ ? host_->rowContext() : RowContext();
  context.selected = isSelected();
  context.menuVisible = menuVisible_;
  return context;
}

void MessageCellView::relayout(const RowContext& context) {
  // The unread and flag sizes are read from the live buttons, so resizing either one changes the
  // layout at the next call.
  rows::RowButtonSizes sizes;
  sizes.unread = unreadButton_->frame().size();
  sizes.flag = flagButton_->frame().size();
  layout_ = rows::layoutRow(content_, context, frame().size(), sizes);
  // Kept so that fitLayout can tell whether the circumstances have changed since.
  layoutContext_ = context;
  laidOut_ = true;
  applyButtons();
}

void MessageCellView::applyButtons() {
  const RowButtonFrames& b = layout_.buttons;
  auto place = [](QWidget* w, const std::optional<QRectF>& f) {
    // A button the layout gives no frame stays where it was; this doesn't hide it.
    if (f) static_cast<KView*>(w)->setFrame(*f);
  };
  place(db_, b.db);
  place(cr_, b.cr);
  place(cancelSend_, b.cancelSend);
  place(starredButton_, b.star);
  place(unreadButton_, b.unread);
  place(flagButton_, b.flag);
  place(importantButton_, b.important);
  // A placeholder's marks wait for the real message.
  const bool enabled = !content_.isFake;
  for (KButton* button : std::initializer_list<KButton*>{starredButton_, unreadButton_, flagButton_})
    if (button->isEnabled() != enabled) button->setEnabled(enabled);
}

RowPart MessageCellView::partAtPoint(QPointF point) const { return rows::hitTest(layout_, point); }

void MessageCellView::fitLayout(const RowContext& context) {
  // Lays out again if the cell has no layout yet, or the context or size differs from the last
  // one. A size change alone leaves the image in place, since width and height are part of its
  // key.
  if (!laidOut_ || !(context == layoutContext_) || layout_.width != frame().width() ||
      layout_.height != frame().height()) {
    // Any change of the circumstances (a preference, the theme, the scope) is a new picture.
    if (laidOut_ && !(context == layoutContext_)) canvas_.invalidate();
    relayout(context);
  }
}

RowImageKey MessageCellView::imageKey(const RowContext& context) const {
  // Anything that changes the picture must be in this key or invalidate the canvas, or the row
  // would show an old image. Sizes are rounded up, so a row 320.5 wide gets an image 321 wide. The
  // avatar revision is the one for this sender's address, so other senders' pictures don't touch
  // the row.
  RowImageKey key;
  key.content = content_.revision;
  key.width = int(std::ceil(frame().width()));
  key.height = int(std::ceil(frame().height()));
  key.pixelRatio = devicePixelRatioF();
  key.theme = context.theme;
  key.selected = context.selected;
  key.focused = context.focused;
  key.menuVisible = context.menuVisible;
  key.preferences = context.preferenceRevision;
  key.avatars = IconProxy::revisionIn(context.pictures, content_.avatarAddress);
  return key;
}

const KImage& MessageCellView::rowImage(const RowContext& context, const RowImageKey& key) {
  return canvas_.image(key, [this, &context](KCanvas& target) { rows::paintRow(target, layout_, content_, context, Colors::sharedColors()); });
}

bool MessageCellView::onlyPictureMoved(const RowImageKey& key) const {
  if (!canvas_.isValid() || key == canvas_.key()) return false;
  // Puts the held avatar revision into a copy of the new key: if the two then match, nothing else
  // differs. Revisions 4 and 5 with the rest equal give true, but a changed selection as well
  // gives false and the row is drawn at once.
  RowImageKey same = key;
  same.avatars = canvas_.key().avatars;
  return same == canvas_.key();
}

void MessageCellView::drawPictureLater() {
  // The flag keeps a cell from standing in the queue twice, however often it is painted while
  // waiting.
  if (pictureWaiting_) return;
  pictureWaiting_ = true;
  cellsWaitingForPicture.emplace_back(this);
  if (!pictureDrawPosted) {
    pictureDrawPosted = true;
    MainQueue::shared()->async([] { drawWaitingPictures(); });
  }
}

void MessageCellView::drawPictureNow() {
  // Cleared first so that the paint requested below takes the new image, not the held one.
  pictureWaiting_ = false;
  // The cell may have been emptied since it joined the queue.
  if (!message_) return;
  // Read now and not when the cell was queued, since selection, focus or theme may have changed in
  // between. The image is made here, and the paint that follows only has to copy it.
  const RowContext context = currentContext();
  fitLayout(context);
  (void)rowImage(context, imageKey(context));
  setNeedsDisplay();
}

void MessageCellView::drawRect(KCanvas& canvas, const QRectF&) {
  if (!message_) return;
  const RowContext context = currentContext();
  fitLayout(context);
  const RowImageKey key = imageKey(context);
  // The order of the tests matters: takePictureRedraw counts each call, so it is asked only for a
  // row that isn't waiting yet and differs in its picture alone. If anything else changes during
  // the wait, the held image is passed over and the row is drawn in this paint.
  if (!pictureWaiting_ && onlyPictureMoved(key) && !takePictureRedraw()) drawPictureLater();
  // A row waiting for its sender's picture shows its last image until its turn comes.
  const KImage& image = pictureWaiting_ && onlyPictureMoved(key) ? canvas_.held() : rowImage(context, key);
  canvas.drawImage(image, QRectF(0, 0, key.width, key.height), QRectF(), KCompositing::sourceOver, 1, true);
}

void MessageCellView::resizeEvent(QResizeEvent* event) {
  KView::resizeEvent(event);
  // An empty cell has nothing to lay out.
  if (message_) relayout(currentContext());
}

// ---- Hover reveal ----

void MessageCellView::enterEvent(QEnterEvent* event) {
  KView::enterEvent(event);
  mouseEntered();
}

void MessageCellView::leaveEvent(QEvent* event) {
  KView::leaveEvent(event);
  mouseExited();
}

void MessageCellView::mouseEntered() {
  // While hover_ is set a second enter event starts no second timer.
  if (!superview() || hover_ || menuVisible_) return;
  hover_ = true;
  QPointer<MessageCellView> self(this);
  revealTimer_ = KScheduler::shared().after(std::chrono::milliseconds(kRevealDelayMs), KScheduler::mainQueue(), [self] {
    if (!self) return;
    // Zeroed once the timer has fired, so that later code doesn't cancel a finished one.
    self->revealTimer_ = 0;
    self->reveal();
  });
}

void MessageCellView::reveal() {
  if (!hover_ || menuVisible_) return;
  // The row may have moved from under the pointer during the delay, so the position is checked
  // again.
  if (!bounds().contains(KTrackingArea::pointerLocation(this))) return;
  menuVisible_ = true;
  db_->setAlphaValue(0.3);
  // With the menu button at x 257 and y 3, the companions go leftwards to x 240, 217 and 194 at y
  // 9. They are 18 wide in steps of 23, which leaves gaps of 5.
  double x = std::trunc(db_->frame().x() - 17);
  const double y = db_->frame().y() + 6;
  for (DropButton* companion : {lb_, folderb_, markb_}) {
    companion->setAlphaValue(0.5);
    companion->setFrame(QRectF(x, y, 18, 18));
    x -= 23;
  }
  const bool local = content_.isLocal;
  // Local messages keep all four hidden, though the row still counts as having its menu open.
  for (DropButton* b : {db_, folderb_, markb_, lb_}) b->setHidden(local);
  redisplay();
}

void MessageCellView::mouseExited() {
  if (!superview()) return;
  hover_ = false;
  // Leaving before the delay is over cancels the reveal. The buttons were never shown then, so the
  // return below skips the redraw.
  if (revealTimer_) {
    KScheduler::shared().cancel(revealTimer_);
    revealTimer_ = 0;
  }
  if (!menuVisible_) return;
  menuVisible_ = false;
  hideHoverButtons();
  redisplay();
}

void MessageCellView::hideHoverButtons() {
  for (DropButton* b : {db_, lb_, folderb_, markb_}) b->setHidden(true);
  // Gathers the companions back at the menu button's place, 3 lower, while they are hidden.
  const QRectF d = db_->frame();
  lb_->setFrame(QRectF(d.x(), d.y() + 3, 18, 18));
  folderb_->setFrame(QRectF(d.x(), d.y() + 3, 20, 18));
  markb_->setFrame(QRectF(d.x(), d.y() + 3, 20, 18));
}

void MessageCellView::redisplay() {
  // The open menu is part of the context, so the row is laid out anew. As relayout records that
  // context, fitLayout sees no change at the next paint; it is the menuVisible field in the image
  // key that calls for another picture.
  relayout(currentContext());
  setNeedsDisplay();
}

// ---- Actions ----

void MessageCellView::Starred() {
  // The code asks for the opposite of what content_ says: 4 for a starred message, 3 otherwise.
  // content_ itself is not changed here, so until it is refreshed a second click sends the same
  // code again.
  if (message_ && host_) host_->markMessage(message_, content_.isFolderStarred ? 4 : 3);
}

void MessageCellView::Unread() {
  // 2 marks an unread message read, 1 marks a read one unread.
  if (message_ && host_) host_->markMessage(message_, content_.isUnreadX ? 2 : 1);
}

void MessageCellView::Important() {
  if (message_ && host_) host_->markMessage(message_, content_.isFolderImportant ? 8 : 7);
}

void MessageCellView::CancelSend() {
  if (message_ && host_) host_->cancelSend(message_);
}

}  // namespace skylark
