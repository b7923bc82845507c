// Drawing and rules of the tray item.
#include "app/window/StatusView.h"

#include <QFontMetricsF>

#include <cmath>
#include <QPainter>
#include <QPainterPath>

#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {
// The highlight behind a pressed item: the selected-menu-item blue.
const QColor kHighlight(0x2a, 0x6a, 0xd8);
}  // namespace

StatusView::StatusView(Hooks hooks) : hooks_(std::move(hooks)) {
  font_.setPointSizeF(14);
}

QString StatusView::docStr() const {
  std::lock_guard lock(mutex_);
  return docStr_;
}

QSize StatusView::size() const {
  std::lock_guard lock(mutex_);
  return QSize(width_, kHeight);
}

// Runs the block on the main thread. By default it is queued even when the caller is already
// there, so it runs after the current work; with atOnceOnMain a caller on the main thread has it
// run directly.
void StatusView::later(std::function<void()> block, bool atOnceOnMain) {
  // Work queued for the main thread is dropped when the view has gone meanwhile.
  std::weak_ptr<int> alive = alive_;
  auto guarded = [alive, block = std::move(block)] {
    if (alive.lock()) block();
  };
  if (atOnceOnMain) MainQueue::shared()->runOrPost(std::move(guarded));
  else MainQueue::shared()->async(std::move(guarded));
}

void StatusView::Displayx() {
  later([this] {
    if (hooks_.redraw) hooks_.redraw();
  });
}

void StatusView::AssignBadge(const QString& text) {
  if (hooks_.showCount && !hooks_.showCount()) return;
  // A null text is ignored, while an empty one is a valid value that clears the count.
  if (text.isNull()) return;
  {
    std::lock_guard lock(mutex_);
    if (text == docStr_) return;
    docStr_ = text;
    const QFontMetricsF metrics(font_);
    // The extra 26 points hold the icon and the margins. A text 15.2 points wide gives 16 + 26 =
    // 42, and render() then has 42 - 25 = 17 points for it.
    width_ = int(std::ceil(metrics.horizontalAdvance(text))) + 26;
  }
  Displayx();
}

void StatusView::News() {
  // Called from the queues on which accounts take in new mail: whether the program is in front
  // is a question for the main thread.
  later(
      [this] {
        if (hooks_.applicationActive && hooks_.applicationActive()) return;
        news_.store(true);
        Displayx();
      },
      true);
}

void StatusView::NoNews() {
  news_.store(false);
  Displayx();
}

void StatusView::Select() {
  // The exchange returns the old value, so only a real change asks for a redraw, even if two
  // threads call at once.
  if (!selected_.exchange(true)) Displayx();
}

void StatusView::Deselect() {
  if (selected_.exchange(false)) Displayx();
}

// The highlight is set at once, but the rules wait for a later turn, because they may open a menu
// or a window.
void StatusView::mouseDown() {
  Select();
  later([this] { clicked(); });
}

void StatusView::mouseUp() { Deselect(); }

void StatusView::clicked() {
  const qint64 mode = hooks_.presenceMode ? hooks_.presenceMode() : 0;
  if (mode != 2) {
    if (hooks_.showHideMainWindow) hooks_.showHideMainWindow();
    return;
  }
  // Read before the window is shown, since showing it would make the answer true each time. The
  // menu opens only if the window was already visible on this desktop; a first click just brings
  // the window up.
  const bool visible = hooks_.mainWindowVisible && hooks_.mainWindowVisible();
  const bool here = !hooks_.mainWindowOnCurrentDesktop || hooks_.mainWindowOnCurrentDesktop();
  if (hooks_.showMainWindow) hooks_.showMainWindow();
  // No menu opens in this case, so no closing menu would end the highlight.
  if (!here) Deselect();
  else if (visible && hooks_.popUpMenu) hooks_.popUpMenu();
}

// The highlight wins over the new-mail mark, and that mark wins over the panel's colour.
StatusView::Picture StatusView::picture(bool dark) const {
  if (selected()) return Picture::Highlighted;
  if (news()) return Picture::NewMail;
  return dark ? Picture::Dark : Picture::Normal;
}

QImage StatusView::icon(Picture picture, qreal dpr) {
  // The image is sized in pixels but drawn in points: at a ratio of 2 it has 42 by 42 pixels, and
  // the coordinates below still run from 0 to 21.
  QImage image(QSize(21, 21) * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = picture == Picture::Highlighted || picture == Picture::Dark ? Qt::white : Qt::black;
  // A bird over an envelope: the envelope's body and flap.
  QPen pen(ink, 1.5);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF body(2.5, 6.5, 16, 11);
  p.drawRoundedRect(body, 1.5, 1.5);
  QPainterPath flap;
  flap.moveTo(body.left() + 0.5, body.top() + 0.5);
  flap.lineTo(body.center().x(), body.top() + 6);
  flap.lineTo(body.right() - 0.5, body.top() + 0.5);
  p.drawPath(flap);
  QPainterPath wing;
  wing.moveTo(7, 4);
  wing.quadTo(10.5, 0.5, 14, 4);
  p.drawPath(wing);
  if (picture == Picture::NewMail) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1e, 0x88, 0xe5));
    // Reaches from 13.5 to 20.5 across, just inside the 21 points of the icon.
    p.drawEllipse(QPointF(17, 5), 3.5, 3.5);
  }
  return image;
}

QImage StatusView::render(qreal dpr, bool dark) const {
  const QSize points = size();
  QImage image(points * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const Picture which = picture(dark);
  if (which == Picture::Highlighted) p.fillRect(QRectF(0, 0, points.width(), points.height()), kHighlight);
  p.drawImage(QRectF(4, 0, 21, 21), icon(which, dpr));
  // Turning the count off hides the text only; the width stays as the last badge left it.
  if (!hooks_.showCount || hooks_.showCount()) {
    const QColor text = which == Picture::Highlighted || which == Picture::Dark ? Qt::white : Qt::black;
    p.setPen(text);
    p.setFont(font_);
    p.drawText(QRectF(20, 1, points.width() - 25, points.height()), Qt::AlignRight | Qt::AlignVCenter, docStr());
  }
  return image;
}

}  // namespace skylark
