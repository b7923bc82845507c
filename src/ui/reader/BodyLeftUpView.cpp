/*
 * Builds four image buttons at the right end of the strip and decides when they show.
 * PopulateLeftUpView stores a message and a row, and ManageVisibility weighs them against the
 * controller's open row and full-view state; nothing here watches that state, so it must be called
 * again after a change. The click handlers ignore the stored message and ask the enclosing
 * BodyCellView for its message at that moment, so the strip has to sit directly inside such a cell
 * for a click to act.
 */
#include "ui/reader/BodyLeftUpView.h"

#include <QCoreApplication>

#include "platform/ui/KTableView.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/Templates.h"
#include "ui/reader/BodyCellView.h"
#include "ui/reader/BodyCellHost.h"
#include "ui/reader/ReaderArtwork.h"

namespace skylark {

namespace {
QString tr(const char* key) { return QCoreApplication::translate("Conversation", key); }

// The tip is a translation key and goes through tr() here, so callers pass it untranslated.
BlockBtn* makeButton(const QRectF& frame, const KImage& image, const KImage& alternate, const char* tip, double resting,
                     std::function<void()> action) {
  auto* b = new BlockBtn(frame);
  b->setImage(image);
  b->setAlternateImage(alternate);
  b->setToolTip(tr(tip));
  b->setAutoresizingMask(1);
  b->setBlockDrawingBlock(Templates::sharedTemplates().imageBlock);
  b->setHoverAlpha(true);
  b->setAlterAlpha(resting, 1.0);
  b->setActionBlock([action = std::move(action)](KButton*) { action(); });
  return b;
}
}  // namespace

BodyLeftUpView::BodyLeftUpView(const QRectF& frame, BodyCellHost* controller)
    : KView(frame), controller_(controller) {
  setAutoresizingMask(0);
  const Colors& c = Colors::sharedColors();
  const double W = frame.width();
  // Positions count back from the right edge. With W = 290, Reply covers x 183 to 203, Reply All
  // 204 to 238, Forward 240 to 260 and the menu 260 to 290, so a wider button needs its left
  // neighbours moved.
  menu_ = makeButton(QRectF(W - 30, 0, 30, 30), artwork::plus(c.excerptColor()), artwork::plus(c.sending()), "Menu", 0.6,
                     [this] { Show(); });
  forward_ = makeButton(QRectF(W - 50, 4, 20, 20), artwork::forward(c.excerptColor()), artwork::forward(c.excerptColor()),
                        "Forward", 0.5, [this] { Forward(); });
  reply_ = makeButton(QRectF(W - 107, 4, 20, 20), artwork::reply(c.excerptColor()), artwork::reply(c.tintColorActive()),
                      "Reply", 0.5, [this] { Reply(); });
  replyAll_ = makeButton(QRectF(W - 86, 4, 34, 20), artwork::replyAll(c.excerptColor()),
                         artwork::replyAll(c.tintColorActive()), "Reply All", 0.5, [this] { ReplyAll(); });
  for (BlockBtn* b : {menu_, forward_, reply_, replyAll_}) addSubview(b);
}

void BodyLeftUpView::PopulateLeftUpView(const LightModelPtr& message, qint64 row) {
  row_ = row;
  message_ = message;
  ManageVisibility();
}

void BodyLeftUpView::ManageVisibility() {
  const bool openRow = controller_ && row_ == controller_->core().lastOpenRow();
  const bool full = controller_ && controller_->core().isShowingFull(controller_->core().RowForMessage(*message_));
  // The buttons hide only when all four conditions hold: there is a message, it is not shown in
  // full, its row is not the open one, and the strip is inside a parent.
  buttonsVisible_ = !(message_ && !full && !openRow && superview());
  // isVisibleTo(this) reads a button's own state even while the strip or its window is hidden;
  // isVisible() would report false then.
  for (BlockBtn* b : {menu_, forward_, reply_, replyAll_})
    if (b->isVisibleTo(this) != buttonsVisible_) b->setVisible(buttonsVisible_);
  // An eml message loses the menu button only; the other three stay enabled.
  const bool eml = controller_ && message_ && controller_->core().textsOf(controller_->core().RowForMessage(*message_)).eml;
  menu_->setEnabled(!eml);
}

// Null when the strip's direct parent is not a BodyCellView; Reply, ReplyAll and Forward then do
// nothing.
LightModelPtr BodyLeftUpView::Message() const {
  auto* cell = dynamic_cast<BodyCellView*>(superview());
  return cell ? cell->message() : nullptr;
}

void BodyLeftUpView::Reply() {
  if (const LightModelPtr m = Message()) controller_->ports().actions->ReplyMessages({m});
}

void BodyLeftUpView::ReplyAll() {
  if (const LightModelPtr m = Message()) controller_->ports().actions->ReplyAllMessages({m});
}

void BodyLeftUpView::Forward() {
  if (const LightModelPtr m = Message()) controller_->ports().actions->ForwardMessages({m});
}

void BodyLeftUpView::Show() {
  auto* cell = dynamic_cast<BodyCellView*>(superview());
  if (!cell || !controller_) return;
  const LightModelPtr m = cell->message();
  if (!m) return;
  controller_->SelectRow(cell->row());
  if (controller_->table()) controller_->table()->setFocus();
  // The menu opens 5 below the button's lower left corner: with a height of 30, that is point (0,
  // 35) in the button, turned into screen coordinates.
  controller_->ports().actions->BodyMenu(m, menu_->mapToGlobal(QPoint(0, int(menu_->height()) + 5)));
}

}  // namespace skylark
