// Drawing and placing the suggestion rows; the marks show the typed text literally.
#include "ui/main/SearchSuggestionView.h"

#include "model/FolderModel.h"
#include "platform/ui/KColor.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/main/SearchSuggestions.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

namespace skylark {

namespace {

constexpr int kRow = SearchSuggestions::kRowHeight;

// A small calendar: the row icon of a date word.
void drawCalendar(QPainter& p, const QRectF& r) {
  p.save();
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(r.adjusted(0.5, 1.5, -0.5, -0.5), 2, 2);
  p.fillRect(QRectF(r.left() + 1, r.top() + 2, r.width() - 2, 3), QColor(0xD0, 0x40, 0x40));
  p.restore();
}

// The typed text's places in a row's text, found as plain text (never as a pattern), caseless.
QList<std::pair<int, int>> marks(const QString& text, const QString& typed) {
  QList<std::pair<int, int>> out;
  if (typed.isEmpty()) return out;
  for (qsizetype at = text.indexOf(typed, 0, Qt::CaseInsensitive); at >= 0 && out.size() < 64;
       at = text.indexOf(typed, at + typed.size(), Qt::CaseInsensitive))
    out.push_back({int(at), int(typed.size())});
  return out;
}

}  // namespace

SearchSuggestionView::SearchSuggestionView(QWidget* field, std::shared_ptr<SearchSuggestions> suggestions, bool beside)
    : QWidget(field ? field->window() : nullptr), field_(field), suggestions_(std::move(suggestions)), beside_(beside) {
  setObjectName(QStringLiteral("searchSuggestions"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  hide();
}

void SearchSuggestionView::refresh() {
  // A list opening shows once its rows are there: the key that opens it only asks for them, and
  // an empty list drawn for those few milliseconds would only flicker.
  if (!suggestions_ || !field_ || !suggestions_->isOpen() || suggestions_->rows().isEmpty()) {
    hide();
    top_ = 0;
    return;
  }
  // Placed again only when the number of rows or the field's place changed: a key that keeps
  // the list's size moves no widget.
  const QRect fieldAt(field_->mapTo(parentWidget(), QPoint(0, 0)), field_->size());
  const int count = int(suggestions_->rows().size());
  if (!isVisible() || count != placedRows_ || fieldAt != placedField_ || parentWidget()->size() != placedWindow_) {
    place();
    placedRows_ = count;
    placedField_ = fieldAt;
    placedWindow_ = parentWidget()->size();
  }
  // The selection stays in sight.
  const int shown = std::max(1, height() / kRow);
  const int sel = suggestions_->selected();
  if (sel >= 0 && sel < top_) top_ = sel;
  if (sel >= top_ + shown) top_ = sel - shown + 1;
  top_ = std::clamp(top_, 0, std::max(0, int(suggestions_->rows().size()) - shown));
  if (!isVisible()) {
    show();
    raise();
  }
  update();
}

void SearchSuggestionView::place() {
  QWidget* window = parentWidget();
  if (!window || !field_) return;
  const QPoint at = field_->mapTo(window, QPoint(0, 0));
  const int rows = int(suggestions_->rows().size());
  const int room = std::max(kRow, window->height() - 80);
  const int height = std::min(rows * kRow, room);
  // Under the field the list is as wide as the field, so a field at the window's right edge
  // keeps its list under it; beside the field it takes a little more room for its rows.
  int width = beside_ ? field_->width() + 100 : field_->width();
  int x = beside_ ? at.x() + field_->width() + 5 : at.x();
  int y = beside_ ? at.y() : at.y() + field_->height();
  // Always inside the window: a list that would pass its right edge opens leftwards.
  width = std::min(width, window->width());
  x = std::clamp(x, 0, std::max(0, window->width() - width));
  y = std::min(y, std::max(0, window->height() - height));
  setGeometry(x, y, width, height);
}

int SearchSuggestionView::rowAt(QPoint p) const {
  if (!suggestions_ || p.y() < 0 || p.x() < 0 || p.x() >= width()) return -1;
  const int row = top_ + p.y() / kRow;
  return row < suggestions_->rows().size() ? row : -1;
}

void SearchSuggestionView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!suggestions_) return;
  const Colors& colors = Colors::sharedColors();
  const QList<SuggestionRow>& rows = suggestions_->rows();
  const QString typed = suggestions_->wanted();
  QFont regular = font();
  regular.setPixelSize(13);
  QFont bold = regular;
  bold.setBold(true);
  for (int i = top_; i < rows.size() && (i - top_) * kRow < height(); ++i) {
    const SuggestionRow& row = rows[i];
    const QRect band(0, (i - top_) * kRow, width(), kRow);
    const bool selected = i == suggestions_->selected();
    if (selected) {
      QLinearGradient g(band.topLeft(), band.bottomLeft());
      g.setColorAt(0, colors.selection1());
      g.setColorAt(0.05, colors.selection2());
      g.setColorAt(0.95, colors.selection3());
      g.setColorAt(1, colors.selection1());
      p.fillRect(band, g);
    }
    const qint64 type = row.model ? row.model->type : -1;
    QColor ink = colors.excerptColor();
    QFont f = regular;
    if (row.isHeader()) {
      ink = colors.darkGray();
      f = bold;
    } else if (type == kSearchAny || type == kSearchSenderContains) {
      ink = colors.sending();
      f = bold;
    }
    if (selected) ink = Qt::white;
    const QRectF icon(band.left() + 4, band.top() + 4, 14, 14);
    if (type == kSearchSender) {
      // Memory only: the prepared default until the sender's own picture is at hand.
      const QImage picture = IconProxy::defaultPicture().pixels();
      if (!picture.isNull()) {
        QPainterPath round;
        round.addEllipse(icon);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(round);
        p.drawImage(icon, picture);
        p.restore();
      }
    } else if (type > 100) {
      drawCalendar(p, icon);
    } else if (type == kSearchFolder) {
      if (const FolderPtr folder = row.model->folder()) {
        const QImage image = folder->menuLabelImage();
        if (!image.isNull()) p.drawImage(icon, image);
      }
    }
    p.setFont(f);
    const QRect textRect(band.left() + 20, band.top(), band.width() - 24, kRow);
    const QFontMetrics fm(f);
    const QString shown = fm.elidedText(row.text, Qt::ElideRight, textRect.width());
    if (!row.isHeader() && !row.model->isContains() && type != kSearchAny) {
      const QColor mark = selected ? KColor::hsbDegrees(210, 1, 0.9f, 1) : KColor::hsbDegrees(50, 0.2f, 1, 1);
      for (const auto& [at, length] : marks(shown, typed)) {
        const int x0 = fm.horizontalAdvance(shown.left(at));
        const int w = fm.horizontalAdvance(shown.mid(at, length));
        p.fillRect(QRect(textRect.left() + x0, band.top() + 2, w, kRow - 4), mark);
      }
    }
    p.setPen(ink);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
  }
  p.setPen(QColor(0, 0, 0, 60));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SearchSuggestionView::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (!suggestions_ || e->button() != Qt::LeftButton) return;
  const int row = rowAt(e->position().toPoint());
  if (row < 0 || suggestions_->rows()[row].isHeader()) return;
  const std::shared_ptr<SearchModel> model = suggestions_->rows()[row].model;
  suggestions_->select(row);
  if (chosen_) chosen_(model);
}

void SearchSuggestionView::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void SearchSuggestionView::wheelEvent(QWheelEvent* e) {
  e->accept();
  if (!suggestions_) return;
  const int shown = std::max(1, height() / kRow);
  const int limit = std::max(0, int(suggestions_->rows().size()) - shown);
  top_ = std::clamp(top_ + (e->angleDelta().y() < 0 ? 1 : -1), 0, limit);
  update();
}

}  // namespace skylark
