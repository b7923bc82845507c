// Laid out by hand from the right edge: three buttons of 100 points with gaps of 10, ending 34
// points before the edge (two for a message read from a file); the question fills the room left
// of them.
#include "ui/reader/RemoteImagesBar.h"

#include "ui/reader/RemoteImageDecision.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"

#include <QMouseEvent>

namespace skylark {

RemoteImagesBar::Button::Button(const QString& title, const QRectF& frame, std::function<void()> action)
    : KView(frame), title_(title), action_(std::move(action)) {
  setToolTip(title);
  setCursor(Qt::PointingHandCursor);
}

void RemoteImagesBar::Button::performClick() {
  if (action_) action_();
}

void RemoteImagesBar::Button::drawRect(KCanvas& canvas, const QRectF&) {
  const QRectF b = bounds().adjusted(0.5, 0.5, -0.5, -0.5);
  if (pressed_) {
    canvas.setFillColor(KColor::deviceWhite(1, 0.25f));
    canvas.fill(KPath::roundedRect(b, 4, 4));
  }
  canvas.setStrokeColor(KColor::deviceWhite(1, 0.85f));
  canvas.stroke(KPath::roundedRect(b, 4, 4));
  KTextCell cell(title_, KFont::system(12), KColor::white());
  cell.setAlignment(KTextCell::Alignment::centre);
  const double h = KFont::system(12).metrics().height();
  canvas.drawText(cell, QRectF(0, (bounds().height() - h) / 2, bounds().width(), h));
}

void RemoteImagesBar::Button::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  setNeedsDisplay();
}

void RemoteImagesBar::Button::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return;
  pressed_ = false;
  setNeedsDisplay();
  if (rect().contains(event->position().toPoint())) performClick();
}

QColor RemoteImagesBar::barColor() { return KColor::deviceHSB(0.5833333f, 0.2f, 0.8f, 1); }

RemoteImagesBar::RemoteImagesBar(const QRectF& frame, RemoteImagePermissions* permissions, std::function<void()> reload)
    : KView(frame), permissions_(permissions), reload_(std::move(reload)) {
  setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  question_ = KTextCell(QStringLiteral("Load remote images from this user?"), KFont::boldSystem(14), KColor::white());
  question_.setTruncatesLastVisibleLine(true);
  field_ = new KView(QRectF());
  field_->setDrawingBlock([this](KView& view, KCanvas& canvas, const QRectF&) {
    canvas.setFillColor(barColor());
    canvas.fillRect(view.bounds());
    canvas.drawText(question_, view.bounds());
  });
  addSubview(field_);
  once_ = new Button(QStringLiteral("Once"), QRectF(), [this] { Once(); });
  always_ = new Button(QStringLiteral("Always"), QRectF(), [this] { Always(); });
  cancel_ = new Button(QStringLiteral("Cancel"), QRectF(), [this] { Cancel(); });
  addSubview(once_);
  addSubview(always_);
  addSubview(cancel_);
  // Laid out once now: a bar made at its final width is never resized, and its question kept
  // the first frame's 200 points, cut short.
  resizeSubviewsWithOldSize(frame.size());
}

void RemoteImagesBar::resizeSubviewsWithOldSize(QSizeF) {
  const double w = frame().width();
  cancel_->setFrame(QRectF(w - 134, 10, 100, 20));
  always_->setFrame(QRectF(w - 244, 10, 100, 20));
  once_->setFrame(QRectF(always_->isHidden() ? w - 244 : w - 354, 10, 100, 20));
  field_->setFrame(QRectF(20, 10, std::max(0.0, once_->frame().x() - 54), 20));
}

void RemoteImagesBar::drawRect(KCanvas& canvas, const QRectF&) {
  canvas.setFillColor(barColor());
  canvas.fillRect(QRectF(QPointF(0, 0), frame().size()));
}

void RemoteImagesBar::PopulateLoadImages(const ShownMessage& message) {
  message_ = message;
  // A file's sender proves nothing: no answer is kept for that sender.
  always_->setHidden(message_.fromFile);
  resizeSubviewsWithOldSize(frame().size());
}

void RemoteImagesBar::Once() {
  answerForSession(permissions_, message_, 2);
  answered();
}

void RemoteImagesBar::Always() {
  if (message_.fromFile) return;
  if (permissions_) permissions_->ChangeLoadImagesForMail(message_.senderAddress, true);
  answered();
}

void RemoteImagesBar::Cancel() {
  answerForSession(permissions_, message_, 1);
  answered();
}

void RemoteImagesBar::answered() {
  // The cell reloads its row; the bar does not hide itself.
  if (reload_) reload_();
}

}  // namespace skylark
