// The empty-trash banner.
#include "ui/list/view/MessageEmptyLogView.h"

#include <QPointer>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Templates.h"

namespace skylark {

// Paints a banner with one button that empties the selected folder, reaching the list only through
// hooks_. A folder change sets the button's words and spam_ together. A click builds a request
// from the folder selected at that moment, compares it with spam_, asks for confirmation and only
// then hands the request on. Placement is worked out again after a folder change and on
// filterAnimation, where a pane with its own layout hook is left alone.
MessageEmptyLogView::MessageEmptyLogView(const QRectF& frame) : FlippedView(frame) {
  setAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
  button_ = new BlockBtn(QRectF(frame.width() - 150, 4, 136, 21));
  button_->setAutoresizingMask(kViewMinXMargin);
  button_->setTitle(QString());
  button_->setToolTip(QStringLiteral("Empty Trash"));
  button_->setBlockDrawingBlock(Templates::sharedTemplates().optionButtonBlock);
  button_->setActionBlock([this](KButton*) { emptyFolder(); });
  addSubview(button_);
  QPointer<MessageEmptyLogView> self(this);
  filterAnimation_ = NotificationCenter::defaultCenter().addObserver(
      QStringLiteral("filterAnimation"), MainQueue::shared(), [self](const Notification&) {
        // The pane laid its banners out before it told of the layout.
        if (self && !self->hooks_.layout) self->place();
      });
}

void MessageEmptyLogView::selectedFolderChanged(qint64 folderCode) {
  if (const std::optional<QString> title = EmptyFolderRequest::buttonTitle(folderCode)) {
    button_->setTitle(*title);
    button_->setToolTip(*title);
    // Set only along with the title, so emptyFolder() compares against the kind the button names:
    // code 8 gives true, another titled folder false.
    spam_ = folderCode == 8;
  }
  setNeedsDisplay();
  place();
}

bool MessageEmptyLogView::emptyFolder() {
  const FolderPtr folder = hooks_.selectedFolder ? hooks_.selectedFolder() : nullptr;
  const auto request = EmptyFolderRequest::make(folder, hooks_.listed ? hooks_.listed() : QList<LightModelPtr>());
  // The action stays with the folder kind the button names: a Trash button never empties Spam.
  if (!request || request->spam != spam_) return false;
  // A missing confirm hook counts as a refusal, so nothing is emptied unasked.
  if (!hooks_.confirm || !hooks_.confirm(request->messageText, request->informativeText)) return false;
  if (hooks_.empty) hooks_.empty(*request);
  return true;
}

void MessageEmptyLogView::place() {
  if (hooks_.layout) {
    hooks_.layout();
    return;
  }
  KView* parent = superview();
  if (!parent) return;
  const bool shown = hooks_.emptable && hooks_.emptable();
  const double h = frame().height(), H = parent->frame().height();
  // The banner is moved, not hidden: in a parent 600 high, a 30 high banner sits at y 570 when
  // shown and at 600 otherwise.
  setFrame(QRectF(0, shown ? H - h : H, parent->frame().width(), h));
}

void MessageEmptyLogView::drawRect(KCanvas& canvas, const QRectF&) {
  const QRectF b = bounds();
  const float hue = 210.0f / 360.0f;
  // The last two stops share a colour, so the shading ends at 0.95.
  canvas.drawGradient(KPath::rect(b),
                      {{KColor::deviceHSB(hue, 0.12f, 0.6f, 1), 0.0},
                       {KColor::deviceHSB(hue, 0.12f, 0.5f, 1), 0.95},
                       {KColor::deviceHSB(hue, 0.12f, 0.5f, 1), 1.0}},
                      90);
  const QColor line = KColor::deviceHSB(hue, 0.03f, 0.2f, 0.1f);
  canvas.drawGradient(KPath::rect(QRectF(0, b.y(), frame().width(), 1)), {{line, 0}, {line, 1}}, 90);
  KTextCell cell(QStringLiteral("Delete all messages?"), KFont::system(12), KColor::deviceHSB(0, 0.01f, 1.0f, 1));
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, QRectF(10, 7, 260, 25));
}

}  // namespace skylark
