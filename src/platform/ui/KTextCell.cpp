// Text cell layout and string measuring.
#include "platform/ui/KTextCell.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KTextCellMetrics.h"

namespace skylark {

namespace {

QString oneLine(const QString& s) {
  if (!s.contains(u'\n') && !s.contains(u'\r') && !s.contains(QChar::LineSeparator) && !s.contains(QChar::ParagraphSeparator))
    return s;
  QString t = s;
  for (QChar& c : t)
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  return t;
}

// Widths of recently measured strings per font: rows measure and draw the same senders, dates
// and subjects on every redraw, and shaping a string costs far more than finding it again.
struct AdvanceKey {
  double size;
  bool bold;
  QString text;
  bool operator==(const AdvanceKey& o) const { return size == o.size && bold == o.bold && text == o.text; }
};
struct AdvanceKeyHash {
  size_t operator()(const AdvanceKey& k) const { return qHash(k.text, size_t(k.size * 64) ^ (k.bold ? 0x9e37u : 0u)); }
};
constexpr qsizetype kLongestKeptAdvance = 512;

std::unordered_map<AdvanceKey, double, AdvanceKeyHash>& advances() {
  thread_local std::unordered_map<AdvanceKey, double, AdvanceKeyHash> cache;
  return cache;
}

// The kept width of the string, when it was measured lately.
std::optional<double> keptAdvance(const KFont& font, const QString& s) {
  if (s.size() > kLongestKeptAdvance) return std::nullopt;
  const auto& cache = advances();
  if (auto it = cache.find(AdvanceKey{font.size(), font.bold(), s}); it != cache.end()) return it->second;
  return std::nullopt;
}

double advance(const KFont& font, const QFontMetricsF& fm, const QString& s) {
  if (s.size() > kLongestKeptAdvance) return fm.horizontalAdvance(s);
  auto& cache = advances();
  AdvanceKey key{font.size(), font.bold(), s};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() >= 4096) cache.clear();
  const double w = fm.horizontalAdvance(s);
  cache.emplace(std::move(key), w);
  return w;
}

// The line shaped once, for its width and for drawing: shaping a string costs more than all else
// a row does with it. The layout keeps its glyphs past endLayout(), so the glyph runs are read
// from that one shaping rather than a second one.
void shapeLine(KTextCell::Line& l, const QFont& font) {
  QTextLayout tl(l.text, font);
  tl.setCacheEnabled(true);
  QTextOption opt;
  opt.setWrapMode(QTextOption::NoWrap);
  tl.setTextOption(opt);
  tl.beginLayout();
  QTextLine line = tl.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  tl.endLayout();
  if (!line.isValid()) return;
  l.width = line.horizontalAdvance();
  l.ascent = line.ascent();
  l.glyphs = line.glyphRuns();
}

double alignedX(KTextCell::Alignment a, double avail, double width) {
  switch (a) {
    case KTextCell::Alignment::right: return textcell::kInsetX + avail - width;
    case KTextCell::Alignment::centre: return textcell::kInsetX + (avail - width) / 2;
    case KTextCell::Alignment::left: break;
  }
  return textcell::kInsetX;
}

}  // namespace

namespace {

// Laid-out cells by what decides their lines: a row draws some texts twice (a light copy a point
// below the text) and redraws the same ones often, and wrapping or eliding a text costs far more
// than finding its lines again.
struct LayoutKey {
  QString text;
  double size, width, height;
  bool bold, wraps, truncates;
  KTextCell::Alignment alignment;
  bool operator==(const LayoutKey&) const = default;
};
struct LayoutKeyHash {
  size_t operator()(const LayoutKey& k) const {
    return qHash(k.text, size_t(k.size * 64) ^ size_t(k.width * 1024) ^ size_t(k.height * 8) ^ (k.wraps ? 0x9e37u : 0u));
  }
};

}  // namespace

std::vector<KTextCell::Line> KTextCell::layout(const QSizeF& frameSize) const {
  if (text_.isEmpty()) return {};
  thread_local std::unordered_map<LayoutKey, std::vector<Line>, LayoutKeyHash> cache;
  LayoutKey key{text_, font_.size(), frameSize.width(), frameSize.height(), font_.bold(), wraps_, truncates_, alignment_};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() >= 2048) cache.clear();
  std::vector<Line> lines = layoutAfresh(frameSize);
  cache.emplace(std::move(key), lines);
  return lines;
}

namespace {

bool separates(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }
bool bidiControl(QChar c) { return (c.unicode() >= 0x202a && c.unicode() <= 0x202e) || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069); }

}  // namespace

// The text a cut last line is truncated from: the rest of the text on one line. Only its start
// can show: the truncation keeps what fits before the ellipsis. When the line's own text with the
// first word of the line after it is already clearly wider than the frame, and nothing in the rest
// could change how it is cut (line breaks, bidirectional controls, the variants' separator), the
// rest up to the end of the next word after that is cut alike, at the cost of its length and not
// the whole rest's.
QString KTextCell::cutLineText(QTextLayout& layout, const QTextLine& line, double avail) const {
  const int start = line.textStart();
  const QString whole = oneLine(text_.mid(start));
  for (int i = start; i < text_.size(); ++i) {
    const QChar c = text_.at(i);
    if (bidiControl(c) || c == QChar(0x9c)) return whole;
  }
  QTextLine after = layout.createLine();
  if (!after.isValid()) return whole;
  after.setLineWidth(avail);
  const int next = after.textStart(), size = int(text_.size());
  int firstEnd = next;
  while (firstEnd < size && !text_.at(firstEnd).isSpace()) ++firstEnd;
  int secondEnd = firstEnd;
  while (secondEnd < size && text_.at(secondEnd).isSpace()) ++secondEnd;
  while (secondEnd < size && !text_.at(secondEnd).isSpace()) ++secondEnd;
  if (firstEnd == next || secondEnd >= size) return whole;
  for (int i = start; i < secondEnd; ++i)
    if (separates(text_.at(i))) return whole;
  // Measured in the layout, a little short of the truth if anything (trailing blanks, a word
  // that runs on past the next line); the margin covers the kerning at the word's end.
  const double first = (line.cursorToX(next) - line.cursorToX(start)) + (after.cursorToX(firstEnd) - after.cursorToX(next));
  if (first <= avail + 0.25 * font_.metrics().height()) return whole;
  return text_.mid(start, secondEnd - start);
}

std::vector<KTextCell::Line> KTextCell::layoutAfresh(const QSizeF& frameSize) const {
  std::vector<Line> lines;
  const QFontMetricsF& fm = font_.metrics();
  const double avail = std::max(0.0, frameSize.width() - 2 * textcell::kInsetX);
  const double ascent = fm.ascent();
  const double spacing = fm.lineSpacing();
  const double top = textcell::kInsetTop;

  // The line as drawn: a last line too wide for the frame ends in an ellipsis. A width measured
  // lately decides at once. Otherwise a text that looks longer than the frame (or runs on past
  // it: `longer`, the last line of a wrapped text) is cut without being measured first, as the
  // cut keeps a text that fits whole; any other is shaped first, and only a line that does not
  // fit is cut and shaped again. Either way the lines are the same; only the work differs.
  auto fitted = [&](const QString& s, bool last, bool longer = false) {
    Line l;
    l.text = s;
    if (last && truncates_) {
      // U+009C separates the variants of a text: only the measured path picks among them.
      const bool variants = s.contains(QChar(0x9c));
      if (!longer) longer = double(s.size()) * fm.averageCharWidth() > avail;
      if (longer && !variants && !keptAdvance(font_, s)) {
        l.text = fm.elidedText(s, Qt::ElideRight, avail);
      } else if (const std::optional<double> kept = keptAdvance(font_, s); kept || variants) {
        if ((kept ? *kept : advance(font_, fm, s)) > avail) l.text = fm.elidedText(s, Qt::ElideRight, avail);
      } else {
        shapeLine(l, font_.qfont());
        if (l.width <= avail) return l;
        l = Line{};
        l.text = fm.elidedText(s, Qt::ElideRight, avail);
      }
    }
    shapeLine(l, font_.qfont());
    return l;
  };

  if (!wraps_) {
    Line l = fitted(oneLine(text_), true);
    l.baseline = QPointF(alignedX(alignment_, avail, l.width), top + ascent);
    lines.push_back(std::move(l));
    return lines;
  }

  // Only lines that fit whole are visible, but there is always a first one.
  const int maxLines = std::max(1, int(std::floor((frameSize.height() - top - fm.height() + 0.001) / spacing)) + 1);
  QTextLayout tl(text_, font_.qfont());
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  tl.setTextOption(opt);
  tl.beginLayout();
  for (int n = 0; n < maxLines; ++n) {
    QTextLine line = tl.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(avail);
    const int start = line.textStart();
    const bool cut = n + 1 == maxLines && start + line.textLength() < text_.size();
    // The last visible line of a longer text holds the rest of it, truncated to the width.
    QString s = cut && truncates_ ? cutLineText(tl, line, avail) : text_.mid(start, line.textLength());
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);  // a wrapped line's blanks take no room
    Line l = fitted(s, cut, cut && truncates_);
    l.baseline = QPointF(alignedX(alignment_, avail, l.width), top + ascent + n * spacing);
    lines.push_back(std::move(l));
  }
  tl.endLayout();
  return lines;
}

QSizeF KCanvas::measure(const QString& text, const KFont& font, double height) {
  Q_UNUSED(height);  // the width is unlimited, so the string never wraps and the height never binds
  if (text.isEmpty()) return QSizeF(0, 0);
  const QFontMetricsF& fm = font.metrics();
  if (!text.contains(u'\n')) return QSizeF(advance(font, fm, text), fm.height());
  const QStringList parts = text.split(u'\n');
  double w = 0;
  for (const QString& p : parts) w = std::max(w, advance(font, fm, p));
  return QSizeF(w, fm.height() + (parts.size() - 1) * fm.lineSpacing());
}

QString alignmentName(KTextCell::Alignment a) {
  switch (a) {
    case KTextCell::Alignment::right: return QStringLiteral("right");
    case KTextCell::Alignment::centre: return QStringLiteral("centre");
    case KTextCell::Alignment::left: break;
  }
  return QStringLiteral("left");
}

QString compositingName(KCompositing op) {
  switch (op) {
    case KCompositing::copy: return QStringLiteral("copy");
    case KCompositing::sourceAtop: return QStringLiteral("sourceAtop");
    case KCompositing::plusDarker: return QStringLiteral("plusDarker");
    case KCompositing::sourceOver: break;
  }
  return QStringLiteral("sourceOver");
}

}  // namespace skylark
