// Laying out, drawing and clicking the Today rows.
#include "TodayRowsView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "TodayWindow.h"

namespace skylark {

namespace {

// Turns the list's rows into rectangles and cut texts once, then paints, hit-tests and shows tips
// from those stored results. A change of the list leads to reload(), which refreshes the picture
// cache and runs layoutRows(); a resize or a font or palette change runs the layout again. Mouse
// positions become a row and button through targetAt(), and act() passes the row's index back to
// the list. That index is valid only while rows_ has the same order as list_->rows(), so a change
// of the list has to be followed by a layout before the next click.
constexpr int kAvatar = 36;
// The least height of a row. Margins and picture need only 6 + 36 + 6 = 48, so this decides until
// two text lines outgrow it: a font 24 high gives 6 + 49 + 6 = 61.
constexpr int kRowHeight = 60;
constexpr int kMarginX = 4, kMarginY = 6;
constexpr int kButton = 26;
constexpr int kGap = 8;
const QColor kRefusalInk(0xc0, 0x30, 0x30);

// The numbers follow TodayRowsView::Button and must match the order in icons_ and in act().
QString buttonTitle(int button) {
  switch (button) {
    case 0: return TodayRowsView::tr("Reply");
    case 1: return TodayRowsView::tr("Archive");
    default: return TodayRowsView::tr("Delete");
  }
}

}  // namespace

TodayRowsView::TodayRowsView(TodayList* list, QWidget* parent) : QWidget(parent), list_(list) {
  // Without tracking, move events come only while a button is held, and neither the hover nor the
  // cursor would follow the mouse.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  setAccessibleName(tr("Messages"));
  connect(list_, &TodayList::changed, this, &TodayRowsView::reload);
  // The list may already hold rows, and changed() tells only of later ones.
  reload();
}

void TodayRowsView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
    // The glyphs are drawn in the palette's ink, so they are dropped here and made again by the
    // next paint. The layout follows because every text was measured and cut with the old font.
    for (QIcon& icon : icons_) icon = QIcon();
    layoutRows();
    update();
  }
}

void TodayRowsView::reload() {
  // Pictures of rows still shown are kept; the others go.
  QHash<QString, QPixmap> kept;
  for (const TodayList::Row& r : list_->rows()) {
    // The account is part of the key, so the same message ID in two accounts keeps two pictures.
    const QString key = r.message.account + QLatin1Char('\n') + r.message.messageId;
    const QPixmap known = avatars_.value(key);
    kept.insert(key, known.isNull() ? TodayWindow::avatar(r.message, kAvatar) : known);
  }
  avatars_ = std::move(kept);
  // Both hold row indexes, which may now mean other messages. Clearing them keeps a press made
  // before the change from acting on whichever row has moved under the mouse by the release.
  hovered_ = pressed_ = {};
  layoutRows();
  updateGeometry();
  update();
}

void TodayRowsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutRows();
}

// Places rows from top to bottom and, within a row, the fixed parts first: picture at the left,
// buttons from the right edge inwards. The text gets what remains. At a width of 320 the buttons
// start at 234, 262 and 290, and the text runs from 48 to 226, 178 wide.
void TodayRowsView::layoutRows() {
  const QFontMetrics plain(font());
  QFont boldFont = font();
  boldFont.setBold(true);
  const QFontMetrics bold(boldFont);
  // A view narrower than its minimum is laid out at the minimum and clipped, rather than letting
  // buttons run over the picture.
  const int w = std::max(width(), minimumSizeHint().width());
  // The extra 1 is the pixel left between the sender and the subject below.
  const int line = std::max({kAvatar, 2 * plain.height() + 1, kButton});
  std::vector<Row> rows;
  int top = 0;
  for (const TodayList::Row& r : list_->rows()) {
    Row out;
    out.key = r.message.account + QLatin1Char('\n') + r.message.messageId;
    out.unread = r.message.unread;
    out.enabled = !r.waiting;
    out.avatar = QRect(kMarginX, top + kMarginY, kAvatar, kAvatar);
    int right = w - kMarginX;
    for (int b = kButtons - 1; b >= 0; --b) {
      out.buttons[b] = QRect(right - kButton, top + kMarginY + (line - kButton) / 2, kButton, kButton);
      right -= kButton + 2;
    }
    // QRect::right() is the last pixel inside, one less than left plus width; hence the 1 here,
    // and likewise with bottom() below.
    const int textLeft = out.avatar.right() + 1 + kGap;
    const int textRight = out.buttons[0].left() - kGap;
    const int textWidth = std::max(0, textRight - textLeft);
    out.timeText = ExtensionDate::centralDate(r.message.sentDate());
    // The time is served before the sender, which is cut to the rest less a gap of 6. With 178 for
    // text and a time 50 wide, the sender gets 122.
    const int timeWidth = std::min(textWidth, plain.horizontalAdvance(out.timeText));
    out.time = QRect(textLeft + textWidth - timeWidth, top + kMarginY, timeWidth, plain.height());
    out.fullSender = r.message.from.isEmpty() ? r.message.account : r.message.from;
    // Bold text is wider, so an unread sender has to be cut with the bold metrics it is painted
    // in.
    const QFontMetrics& senderMetrics = out.unread ? bold : plain;
    out.sender = QRect(textLeft, top + kMarginY, std::max(0, textWidth - timeWidth - 6), senderMetrics.height());
    out.senderText = senderMetrics.elidedText(out.fullSender, Qt::ElideRight, out.sender.width());
    out.fullSubject = r.message.subject;
    out.subject = QRect(textLeft, out.sender.bottom() + 2, textWidth, plain.height());
    out.subjectText = plain.elidedText(out.fullSubject, Qt::ElideRight, textWidth);
    int height = kMarginY + line + kMarginY;
    if (!r.refusal.isEmpty()) {
      out.refusalText = r.refusal;
      // The height of 100000 stands for no limit: only the width wraps the text. Paint uses the
      // same width, font and wrapping, so the measured height fits.
      const QRect bounds = plain.boundingRect(QRect(0, 0, w - 2 * kMarginX, 100000), Qt::TextWordWrap, r.refusal);
      out.refusal = QRect(kMarginX, top + kMarginY + line + 2, w - 2 * kMarginX, bounds.height());
      height += bounds.height() + 2;
    }
    // Frames touch without a gap, so a point between the first row's top and the last row's bottom
    // belongs to exactly one row.
    out.frame = QRect(0, top, w, std::max(kRowHeight, height));
    top = out.frame.bottom() + 1;
    rows.push_back(std::move(out));
  }
  rows_ = std::move(rows);
}

// Leaves about 60 pixels for text beside the picture and the buttons, 204 in all.
QSize TodayRowsView::minimumSizeHint() const { return QSize(kMarginX * 2 + kAvatar + kGap * 2 + 60 + kButtons * (kButton + 2), kRowHeight); }

QSize TodayRowsView::sizeHint() const {
  // Depends on the last layout, which is why reload() lays out before it calls updateGeometry().
  // Three plain rows of 60 give 180.
  const int height = rows_.empty() ? kRowHeight : rows_.back().frame.bottom() + 1;
  return QSize(320, height);
}

QRect TodayRowsView::rowRect(int row) const { return row >= 0 && row < rowCount() ? rows_[size_t(row)].frame : QRect(); }

QRect TodayRowsView::buttonRect(int row, Button button) const {
  return row >= 0 && row < rowCount() ? rows_[size_t(row)].buttons[int(button)] : QRect();
}

QStringList TodayRowsView::drawnTexts(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const Row& r = rows_[size_t(row)];
  QStringList out{r.senderText, r.timeText, r.subjectText};
  if (!r.refusalText.isEmpty()) out << r.refusalText;
  return out;
}

// Buttons come first. The whole sender or subject is given whether or not it was cut; the picture,
// the time and a refusal have no tip.
QString TodayRowsView::toolTipAt(QPoint point) const {
  const Target t = targetAt(point);
  if (t.row < 0) return {};
  const Row& r = rows_[size_t(t.row)];
  if (t.button >= 0) return buttonTitle(t.button);
  if (r.sender.contains(point)) return r.fullSender;
  if (r.subject.contains(point)) return r.fullSubject;
  return {};
}

TodayRowsView::Target TodayRowsView::targetAt(QPoint point) const {
  for (int i = 0; i < rowCount(); ++i) {
    const Row& r = rows_[size_t(i)];
    if (!r.frame.contains(point)) continue;
    for (int b = 0; b < kButtons; ++b)
      if (r.buttons[b].contains(point)) return {i, b};
    // Also the answer for the 2 pixels between buttons, so a click there opens the message.
    return {i, -1};
  }
  return {};
}

void TodayRowsView::act(Target target) {
  if (target.row < 0 || target.row >= rowCount()) return;
  switch (target.button) {
    // Opening is allowed while a command of the row is on its way; the three buttons are not.
    case -1: list_->open(target.row); break;
    case 0:
      if (rows_[size_t(target.row)].enabled) list_->reply(target.row);
      break;
    case 1:
      if (rows_[size_t(target.row)].enabled) list_->archive(target.row);
      break;
    default:
      if (rows_[size_t(target.row)].enabled) list_->trash(target.row);
      break;
  }
}

void TodayRowsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  // Made on the first paint and after a palette or font change; the first icon stands for all
  // three.
  if (icons_[0].isNull()) {
    const QColor ink = pal.color(QPalette::ButtonText);
    icons_[0] = TodayWindow::glyph(TodayWindow::Glyph::Reply, ink);
    icons_[1] = TodayWindow::glyph(TodayWindow::Glyph::Archive, ink);
    icons_[2] = TodayWindow::glyph(TodayWindow::Glyph::Delete, ink);
  }
  if (rows_.empty()) {
    p.setPen(pal.color(QPalette::PlaceholderText));
    p.drawText(QRect(0, 0, width(), kRowHeight), Qt::AlignCenter, tr("No messages"));
    return;
  }
  QFont boldFont = font();
  boldFont.setBold(true);
  for (int i = 0; i < rowCount(); ++i) {
    const Row& r = rows_[size_t(i)];
    p.drawPixmap(r.avatar.topLeft(), avatars_.value(r.key));
    p.setFont(r.unread ? boldFont : font());
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(r.sender, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, r.senderText);
    p.setFont(font());
    p.drawText(r.subject, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, r.subjectText);
    p.setPen(pal.color(QPalette::PlaceholderText));
    p.drawText(r.time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, r.timeText);
    for (int b = 0; b < kButtons; ++b) {
      // The darker fill needs the mouse on the very button that was pressed. Dragged off, the fill
      // goes; dragged back, it returns, as the release would then count.
      if (r.enabled && hovered_ == Target{i, b}) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.color(pressed_ == hovered_ ? QPalette::Mid : QPalette::Midlight));
        p.drawRoundedRect(QRectF(r.buttons[b]).adjusted(1, 1, -1, -1), 4, 4);
      }
      icons_[b].paint(&p, r.buttons[b], Qt::AlignCenter, r.enabled ? QIcon::Normal : QIcon::Disabled);
    }
    if (!r.refusalText.isEmpty()) {
      p.setPen(kRefusalInk);
      p.drawText(r.refusal, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, r.refusalText);
    }
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(r.frame.left(), r.frame.bottom(), r.frame.right(), r.frame.bottom());
  }
}

void TodayRowsView::mouseMoveEvent(QMouseEvent* event) {
  const Target t = targetAt(event->position().toPoint());
  setCursor(t.row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Only a button draws its hover.
  const Target hover = t.button >= 0 ? t : Target{};
  if (!(hover == hovered_)) {
    hovered_ = hover;
    update();
  }
}

void TodayRowsView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = {};
  update();
}

void TodayRowsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = targetAt(event->position().toPoint());
  update();
}

void TodayRowsView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // Copied so that pressed_ is cleared even when the release lands elsewhere and nothing is done.
  const Target pressed = pressed_;
  pressed_ = {};
  update();
  // A click is a press and a release on the same place.
  if (pressed.row >= 0 && targetAt(event->position().toPoint()) == pressed) act(pressed);
}

bool TodayRowsView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = toolTipAt(help->pos());
    // An empty tip also takes away one still showing from the place the mouse has left.
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, this);
    return true;
  }
  return QWidget::event(event);
}

}  // namespace skylark
