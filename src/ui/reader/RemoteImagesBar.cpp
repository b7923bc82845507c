// Laid out by hand from the right edge: the buttons as wide as their titles with gaps between,
// the question in the room left of them, on one line when it fits, else wrapped at its words
// onto two lines of a smaller face, the second shortened by whole words when even that is short.
// In a bar too narrow for both side by side, the question has the top line to itself (shortened
// by words) and smaller buttons the line below.
#include "ui/reader/RemoteImagesBar.h"

#include "ui/reader/RemoteImageDecision.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"

#include <QMouseEvent>

#include <cmath>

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
  if (pressed_ || chosen_) {
    canvas.setFillColor(KColor::deviceWhite(1, chosen_ ? 0.4f : 0.25f));
    canvas.fill(KPath::roundedRect(b, 4, 4));
  }
  canvas.setStrokeColor(KColor::deviceWhite(1, 0.85f));
  canvas.stroke(KPath::roundedRect(b, 4, 4));
  KTextCell cell(title_, KFont::system(12), KColor::white());
  cell.setAlignment(KTextCell::Alignment::centre);
  const double h = KFont::system(12).metrics().height();
  canvas.drawText(cell, QRectF(0, (bounds().height() - h) / 2, bounds().width(), h));
}

void RemoteImagesBar::Button::setChosen(bool chosen) {
  if (chosen_ == chosen) return;
  chosen_ = chosen;
  setNeedsDisplay();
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

QStringList RemoteImagesBar::fitQuestion(const QString& question, const QFontMetricsF& wide, const QFontMetricsF& narrow, double width,
                                          int maxLines, bool* wrapped) {
  if (wrapped) *wrapped = false;
  if (width <= 0 || maxLines < 1) return {};
  if (wide.horizontalAdvance(question) <= width) return {question};
  if (wrapped) *wrapped = true;
  if (narrow.horizontalAdvance(question) <= width) return {question};
  const QStringList words = question.split(u' ', Qt::SkipEmptyParts);
  const QString ellipsis = QStringLiteral("\u2026");
  QStringList lines;
  qsizetype next = 0;
  while (next < words.size() && lines.size() < maxLines) {
    const bool last = lines.size() == maxLines - 1;
    // The last line takes the rest when it fits; else as many words as fit before an ellipsis.
    // Every line takes at least one word, so the bar never shows nothing.
    if (last) {
      const QString rest = QStringList(words.mid(next)).join(u' ');
      if (narrow.horizontalAdvance(rest) <= width) return lines << rest;
    }
    QString line;
    while (next < words.size()) {
      const QString candidate = line.isEmpty() ? words[next] : line + u' ' + words[next];
      if (!line.isEmpty() && narrow.horizontalAdvance(last ? candidate + ellipsis : candidate) > width) break;
      line = candidate;
      ++next;
    }
    lines << (last && next < words.size() ? line + ellipsis : line);
  }
  return lines;
}

RemoteImagesBar::RemoteImagesBar(const QRectF& frame, RemoteImagePermissions* permissions, std::function<void()> reload)
    : KView(frame), permissions_(permissions), reload_(std::move(reload)) {
  setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  field_ = new KView(QRectF());
  field_->setDrawingBlock([this](KView& view, KCanvas& canvas, const QRectF&) {
    canvas.setFillColor(barColor());
    canvas.fillRect(view.bounds());
    const KFont font = wrapped_ ? narrowFont() : wideFont();
    const double line = font.metrics().height();
    double y = (view.bounds().height() - line * double(lines_.size())) / 2;
    for (const QString& text : lines_) {
      canvas.drawText(KTextCell(text, font, KColor::white()), QRectF(0, y, view.bounds().width(), line));
      y += line;
    }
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

KFont RemoteImagesBar::wideFont() { return KFont::boldSystem(14); }
KFont RemoteImagesBar::narrowFont() { return KFont::boldSystem(12); }

void RemoteImagesBar::resizeSubviewsWithOldSize(QSizeF) {
  const double w = frame().width(), h = frame().height();
  const double gap = 8, titlePad = 24, edge = 14, left = 20;
  const auto widthOf = [&](const Button* b, double pad) {
    return std::max(pad + 32, std::ceil(KFont::system(12).metrics().horizontalAdvance(b->title())) + pad);
  };
  const auto place = [&](double pad, double spacing, double y, double height) {
    double right = w - edge;
    for (Button* b : {cancel_, always_, once_}) {
      if (b->isHidden()) continue;
      const double bw = widthOf(b, pad);
      b->setFrame(QRectF(right - bw, y, bw, height));
      right -= bw + spacing;
    }
    return right;
  };
  // One row while the question keeps at least its first two words beside the buttons; below
  // that the question takes the top line across the bar and the buttons the line under it.
  const QFontMetricsF narrow = narrowFont().metrics();
  const QStringList words = question().split(u' ');
  const double leastQuestion = narrow.horizontalAdvance(words.mid(0, 2).join(u' '));
  const double buttonHeight = 20;
  const double right = place(titlePad, gap, std::max(0.0, (h - buttonHeight) / 2), buttonHeight);
  double fieldWidth = std::max(0.0, right - left);
  stacked_ = fieldWidth < leastQuestion;
  if (stacked_) {
    const double line = std::ceil(narrow.height()), small = std::max(14.0, h - line - 6);
    place(12, 4, h - small - 2, small);
    fieldWidth = std::max(0.0, w - 2 * 10);
    field_->setFrame(QRectF(10, 2, fieldWidth, line));
  } else {
    field_->setFrame(QRectF(left, 2, fieldWidth, std::max(0.0, h - 4)));
  }
  lines_ = fitQuestion(question(), wideFont().metrics(), narrow, fieldWidth, stacked_ ? 1 : 2, &wrapped_);
  field_->setNeedsDisplay();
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
