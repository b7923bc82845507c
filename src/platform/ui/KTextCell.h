// A text cell: one string drawn into a frame in a font and colour, aligned, wrapped or on one
// line, with its last visible line truncated and an optional background over the whole frame.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

#include "platform/ui/KFont.h"

class QTextLayout;
class QTextLine;

namespace skylark {

class KTextCell {
 public:
  enum class Alignment { left, right, centre };
  enum class BackgroundStyle { normal, raised, lowered };

  KTextCell() = default;
  explicit KTextCell(QString text, KFont font = KFont(), QColor color = QColor(Qt::black))
      : text_(std::move(text)), font_(std::move(font)), color_(color) {}

  const QString& stringValue() const { return text_; }
  void setStringValue(const QString& s) { text_ = s; }
  const KFont& font() const { return font_; }
  void setFont(const KFont& f) { font_ = f; }
  QColor textColor() const { return color_; }
  void setTextColor(const QColor& c) { color_ = c; }
  Alignment alignment() const { return alignment_; }
  void setAlignment(Alignment a) { alignment_ = a; }
  bool truncatesLastVisibleLine() const { return truncates_; }
  void setTruncatesLastVisibleLine(bool t) { truncates_ = t; }
  bool wraps() const { return wraps_; }
  void setWraps(bool w) { wraps_ = w; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool d) { drawsBackground_ = d; }
  QColor backgroundColor() const { return background_; }
  void setBackgroundColor(const QColor& c) { background_ = c; }
  BackgroundStyle backgroundStyle() const { return style_; }
  void setBackgroundStyle(BackgroundStyle s) { style_ = s; }

  // One laid-out line: its text (with the ellipsis when truncated) and its baseline start, in a
  // y-down space whose origin is the frame's top-left corner.
  struct Line {
    QString text;
    QPointF baseline;
    double width = 0;
    // The line's glyphs as shaped when it was measured, placed with their baseline at ascent.
    QList<QGlyphRun> glyphs;
    double ascent = 0;
    // Where the glyphs' outlines reach, in the runs' own space (baseline at ascent).
    QRectF ink;
  };
  // The same cell in the same frame size lays out alike: recent layouts are kept per thread.
  std::vector<Line> layout(const QSizeF& frameSize) const { return *sharedLayout(frameSize); }
  // The kept layout itself, without a copy of its lines: a canvas draws it at once.
  std::shared_ptr<const std::vector<Line>> sharedLayout(const QSizeF& frameSize) const;

 private:
  std::vector<Line> layoutAfresh(const QSizeF& frameSize) const;
  QString cutLineText(QTextLayout& layout, const QTextLine& line, double avail) const;

  QString text_;
  KFont font_;
  QColor color_ = QColor(Qt::black);
  QColor background_ = QColor(Qt::white);
  Alignment alignment_ = Alignment::left;
  BackgroundStyle style_ = BackgroundStyle::normal;
  bool truncates_ = false;
  bool wraps_ = false;
  bool drawsBackground_ = false;
};

QString alignmentName(KTextCell::Alignment a);

}  // namespace skylark
