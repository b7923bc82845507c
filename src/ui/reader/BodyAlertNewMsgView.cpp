/*
 * Passes each new message to the live banners; a banner whose conversation it belongs to collects
 * it and shows itself. Update hands the collected messages to the layout controller and the list,
 * hides the banners, then has the messages marked as read. The controller is held weakly, so each
 * use locks it first and copes with its having gone.
 */
#include "ui/reader/BodyAlertNewMsgView.h"

#include <QCoreApplication>
#include <QPainter>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/Templates.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/HeaderText.h"

namespace skylark {

namespace {
QString tr(const char* key) { return QCoreApplication::translate("Conversation", key); }

// The banners alive now: the constructor adds each one and the destructor takes it out.
QList<BodyAlertNewMsgView*>& banners() {
  static QList<BodyAlertNewMsgView*> all;
  return all;
}

// 40 pixels at ratio 2 make a 20-point picture, the close button's size; the strokes below are
// therefore in points.
KImage closeImage(bool pressed) {
  QImage image(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(2);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(pressed ? QColor(200, 205, 210) : QColor(255, 255, 255), 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(6, 6), QPointF(14, 14));
  p.drawLine(QPointF(14, 6), QPointF(6, 14));
  p.end();
  return KImage(image);
}
}  // namespace

BodyAlertNewMsgView::BodyAlertNewMsgView(const QRectF& frame, std::weak_ptr<BodyLayoutController> controller)
    : KView(frame), controller_(std::move(controller)) {
  setAutoresizingMask(2);
  const double W = frame.width();
  update_ = new BlockBtn(QRectF(W / 2 + 110, 5, 100, 20));
  update_->setTitle(tr("Update"));
  update_->setToolTip(tr("Update"));
  update_->setBlockDrawingBlock(Templates::sharedTemplates().actionButtonBlock);
  update_->setActionBlock([this](KButton*) { Update(); });
  cancel_ = new BlockBtn(QRectF(W - 25, 5, 20, 20));
  cancel_->setImage(closeImage(false));
  cancel_->setAlternateImage(closeImage(true));
  cancel_->setAutoresizingMask(1);
  cancel_->setToolTip(tr("Refresh"));
  cancel_->setBlockDrawingBlock(Templates::sharedTemplates().imageBlock);
  cancel_->setActionBlock([this](KButton*) { Cancel(); });
  addSubview(update_);
  addSubview(cancel_);
  hide();
  banners() << this;
}

BodyAlertNewMsgView::~BodyAlertNewMsgView() { banners().removeAll(this); }

void BodyAlertNewMsgView::alertNewMsgShow(const LightModelPtr& message) {
  // Walks a copy, so a banner registering itself meanwhile cannot invalidate the iteration.
  for (BodyAlertNewMsgView* banner : QList<BodyAlertNewMsgView*>(banners())) banner->alertNewMsg(message);
}

// A message of another conversation leaves the banner as it is, shown or hidden: Show's refusal is
// not followed by Hide.
void BodyAlertNewMsgView::alertNewMsg(const LightModelPtr& message) {
  if (!superview()) return;
  if (message) Show(message);
  else Hide();
  setNeedsDisplay();
}

// Row 0 stands for the whole conversation. A thread id of 0 or less matches nothing, so messages
// without a thread are not taken for one conversation, and an empty conversation is refused before
// row 0 is read.
bool BodyAlertNewMsgView::belongs(const LightModelPtr& message) const {
  auto controller = controller_.lock();
  if (!controller || !message || controller->core().DataCount() == 0) return false;
  const auto& facts = *controller->ports().facts;
  const LightModelPtr shown = controller->core().MessageForRow(0);
  return message->threadid() > 0 && message->threadid() == shown->threadid() &&
         facts.keyOf(*message).account == facts.keyOf(*shown).account;
}

bool BodyAlertNewMsgView::Show(const LightModelPtr& message) {
  if (!superview() || !belongs(message)) return false;
  // Only the first waiting message places the banner; later ones just join models_. An inverted
  // order puts it at the foot, y = 570 in a superview 600 high.
  if (!show_) {
    show_ = true;
    show();
    raise();
    const double H = superview()->height();
    const bool inverted = inverted_ && inverted_();
    setFrameOrigin(QPointF(frame().x(), inverted ? H - kHeight : 38));
  }
  models_ << message;
  setNeedsDisplay();
  return true;
}

void BodyAlertNewMsgView::Hide() {
  if (!superview() || !show_) return;
  show_ = false;
  models_.clear();
  if (scroll_) scroll_->setFrame(QRectF(scroll_->frame().x(), 0, scroll_->frame().width(), superview()->height()));
  hide();
  setFrameOrigin(QPointF(frame().x(), -kHeight));
  setNeedsDisplay();
}

// The messages are copied out of models_ first, because alertNewMsgShow(nullptr) hides this banner
// too and Hide clears that list.
void BodyAlertNewMsgView::Update() {
  auto controller = controller_.lock();
  QList<LightModelPtr> waiting;
  for (const LightModelPtr& m : models_)
    if (belongs(m)) waiting << m;  // the conversation may have changed since they arrived
  if (controller && !waiting.isEmpty()) {
    controller->AddLayoutMessages(waiting);
    controller->ports().list->UpdateSelectedMessageThreadWithNewOne(waiting);
  }
  alertNewMsgShow(nullptr);
  if (controller && !waiting.isEmpty()) controller->ports().actions->MarkAsReadMessagesOneWay(waiting);
}

QString BodyAlertNewMsgView::text() const {
  if (models_.size() == 1) {
    auto controller = controller_.lock();
    const QString sender = controller ? controller->ports().facts->textsFor(models_.first()).sender : QString();
    return QStringLiteral("%1 %2").arg(tr("New Message From"), isolated(sender));
  }
  if (models_.size() > 1) return tr("New Messages");
  return tr("New Message");
}

// The text ends at W / 2 - 5 and the button starts at W / 2 + 5; setting its frame at each drawing
// replaces the constructor's provisional place and follows the width.
void BodyAlertNewMsgView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  const double W = width();
  canvas.setFillColor(Colors::sharedColors().baseColor());
  canvas.fillRect(dirty);
  KTextCell cell(text(), KFont::named(QStringLiteral("helvetica"), 13), KColor::deviceHSB(0, 0, 1, 1));
  cell.setAlignment(KTextCell::Alignment::right);
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, QRectF(W / 2 - 255, 5, 250, 20));
  update_->setFrame(QRectF(W / 2 + 5, 5, 100, 20));
}

}  // namespace skylark
