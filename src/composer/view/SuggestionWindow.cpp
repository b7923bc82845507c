/*
 * Shows a copy of the rows it is given, placed under the field its anchor function returns.
 * Painting and hit testing both start from top_ and step by kRowHeight, so a change to the row
 * layout must be made in both. showSuggestions scrolls just far enough to show the selection,
 * while the wheel moves top_ alone, and a click is only reported by signal. Closing empties the
 * state, so the next list opens at its first row.
 */
#include "composer/view/SuggestionWindow.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

#include "ui/appearance/Colors.h"

namespace skylark {

namespace {

constexpr int kAvatar = 16;

// The default picture: a disc with the first letter of the name or mail.
void drawDefaultAvatar(QPainter& p, const QRect& r, const QString& text, bool group) {
  // The pen, brush and font set here stay on the painter; the caller saves and restores it.
  p.setPen(Qt::NoPen);
  p.setBrush(group ? QColor(0x6A, 0x9A, 0x6A) : QColor(0x9A, 0xA5, 0xB1));
  if (group) {
    // Two heads: the group picture.
    p.drawEllipse(QRectF(r.x(), r.y() + 3, 10, 10));
    p.drawEllipse(QRectF(r.x() + 6, r.y() + 1, 10, 10));
    return;
  }
  p.drawEllipse(r);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.drawText(r, Qt::AlignCenter, text.left(1).toUpper());
}

}  // namespace

SuggestionWindow::SuggestionWindow(std::function<QWidget*(int)> anchor, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), anchor_(std::move(anchor)) {
  setObjectName(QStringLiteral("suggestionWindow"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

void SuggestionWindow::showSuggestions(int field, const QList<Suggestion>& rows, int selected) {
  rows_ = rows;
  selected_ = selected;
  // The height limit holds 400 / 22 = 18 whole rows; a longer list also shows the top 4 pixels of
  // the next one.
  const int shown = std::min(int(rows_.size()), visibleRows());
  // The selected row stays in sight.
  if (selected_ >= 0) {
    if (selected_ < top_) top_ = selected_;
    // With 18 rows shown from 0 and row 20 selected, top_ becomes 20 - 18 + 1 = 3, which puts the
    // selection on the last whole row.
    if (selected_ >= top_ + shown) top_ = selected_ - shown + 1;
  }
  // A new list may be shorter than the one before; this pulls top_ back so that no blank space
  // follows the last row, and gives 0 when all rows fit.
  top_ = std::clamp(top_, 0, std::max(0, int(rows_.size()) - shown));
  const int height = std::min(int(rows_.size()) * kRowHeight, kMaxHeight);
  if (QWidget* under = anchor_ ? anchor_(field) : nullptr) {
    // This is a top-level window, so its geometry is in screen coordinates, not the parent's.
    const QPoint at = under->mapToGlobal(QPoint(0, under->height()));
    setGeometry(at.x(), at.y(), std::max(120, under->width()), height);
  } else {
    // Without a field to sit under, the window keeps its place and only changes its size.
    resize(std::max(120, width()), height);
  }
  if (!isVisible()) show();
  update();
}

void SuggestionWindow::closeSuggestions() {
  rows_.clear();
  selected_ = -1;
  top_ = 0;
  hide();
}

int SuggestionWindow::rowAt(QPoint p) const {
  // Negative heights must be refused before the division, which rounds toward zero: -5 / 22 is 0
  // and would hit the first row shown.
  if (p.y() < 0 || p.x() < 0 || p.x() >= width()) return -1;
  // With top_ at 3, a point at y = 50 falls in row 3 + 50 / 22 = 5. The result is an index into
  // rows_, not a place on screen.
  const int row = top_ + p.y() / kRowHeight;
  return row < rows_.size() && p.y() < std::min(int(rows_.size()) * kRowHeight, kMaxHeight) ? row : -1;
}

void SuggestionWindow::paintRow(QPainter& p, int row, const QRect& r) const {
  const Suggestion& s = rows_[row];
  const Colors& colors = Colors::sharedColors();
  const bool selected = row == selected_;
  if (selected) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, colors.selection1());
    g.setColorAt(0.05, colors.selection2());
    g.setColorAt(0.95, colors.selection3());
    g.setColorAt(1.0, colors.selection1());
    p.fillRect(r, g);
  }
  const QRect avatar(r.x() + 2, r.y() + (r.height() - kAvatar) / 2, kAvatar, kAvatar);
  if (!s.avatar.isNull()) {
    QPainterPath circle;
    circle.addEllipse(QRectF(avatar));
    // Without the restore, the round clip would also cut off the text drawn next.
    p.save();
    p.setClipPath(circle);
    p.drawImage(avatar, s.avatar);
    p.restore();
  } else {
    p.save();
    drawDefaultAvatar(p, avatar, s.name.isEmpty() ? s.mail : s.name, s.isGroup());
    p.restore();
  }
  QFont font = p.font();
  font.setPixelSize(13);
  font.setBold(s.isGroup());
  p.setFont(font);
  const QColor ink = selected ? QColor(Qt::white) : (s.isGroup() ? colors.barColor() : colors.baseColor());
  p.setPen(ink);
  // The text starts after the picture's 2 pixels of margin, its 16 of width and a gap of 4.
  const QRect text = r.adjusted(22, 0, -4, 0);
  const QString desc = p.fontMetrics().elidedText(s.desc(), Qt::ElideRight, text.width());
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, desc);
  // The width is measured before the bold font is set, because the suggestion itself was drawn in
  // the regular one.
  if (s.rank > 0 && !s.isGroup()) {
    // The rank after the text, in bold: how often the user wrote to this address.
    const int after = p.fontMetrics().horizontalAdvance(desc);
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(selected ? QColor(Qt::white) : colors.barColor());
    p.drawText(text.adjusted(after, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("(%1)").arg(s.rank));
  }
}

void SuggestionWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  // The loop runs until y passes the window's height, so a row cut off by the lower edge is still
  // painted.
  for (int row = top_, y = 0; row < rows_.size() && y < height(); ++row, y += kRowHeight)
    paintRow(p, row, QRect(0, y, width(), kRowHeight));
}

void SuggestionWindow::mousePressEvent(QMouseEvent* event) {
  // One click on a row takes it; a click below the rows takes nothing.
  const int row = rowAt(event->position().toPoint());
  if (row >= 0 && event->button() == Qt::LeftButton) emit rowClicked(row);
}

void SuggestionWindow::wheelEvent(QWheelEvent* event) {
  const int step = event->angleDelta().y() > 0 ? -1 : 1;
  // One row per wheel event, within the same limits as showSuggestions: 30 rows let top_ run from
  // 0 to 12. The selection stays as it is and may scroll out of sight.
  top_ = std::clamp(top_ + step, 0, std::max(0, int(rows_.size()) - visibleRows()));
  update();
}

}  // namespace skylark
