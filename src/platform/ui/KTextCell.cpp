// Text cell layout and string measuring.
#include "platform/ui/KTextCell.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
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

// How far the outline of each common Latin character reaches from its glyph's origin, per font:
// up and down from the baseline, left of its origin and right of its advance. A line of only these
// characters reaches no further than its box widened by the most its own characters reach.
struct Reach {
  double top = 0, bottom = 0, left = 0, right = 0;
};
constexpr char16_t kCommonExtras[] = {0x2013, 0x2014, 0x2018, 0x2019, 0x201a, 0x201c, 0x201d, 0x2022, 0x2026, 0x20ac};
constexpr int kCommonCount = 0x100 + int(std::size(kCommonExtras));

// The character's place in the table of common ones, or -1.
int commonIndex(QChar c) {
  const char16_t u = c.unicode();
  if ((u >= 0x20 && u <= 0x7e) || (u >= 0xa0 && u <= 0xff)) return u;
  for (int i = 0; i < int(std::size(kCommonExtras)); ++i)
    if (kCommonExtras[i] == u) return 0x100 + i;
  return -1;
}

using Reaches = std::array<Reach, kCommonCount>;

const Reaches& commonReaches(const KFont& font) {
  thread_local std::unordered_map<quint64, Reaches> tables;
  const quint64 key = (quint64(font.size() * 64) << 1) | (font.bold() ? 1 : 0);
  if (auto it = tables.find(key); it != tables.end()) return it->second;
  Reaches table{};
  const QRawFont raw = QRawFont::fromFont(font.qfont());
  for (int u = 0; u < 0x100 + int(std::size(kCommonExtras)); ++u) {
    const QChar c = u < 0x100 ? QChar(char16_t(u)) : QChar(kCommonExtras[u - 0x100]);
    if (commonIndex(c) < 0) continue;
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString(c));
    if (glyphs.size() != 1) continue;
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    const QRectF box = raw.boundingRect(glyphs[0]);
    if (box.isNull() || advances.size() != 1) continue;
    table[std::size_t(u)] = Reach{box.top(), box.bottom(), box.left(), box.right() - advances[0].x()};
  }
  return tables.emplace(key, table).first->second;
}

// The box the line's outlines stay in, in its runs' space, when every character is a common one.
std::optional<QRectF> commonInk(const KTextCell::Line& l, const KFont& font) {
  const Reaches* table = nullptr;
  Reach r;
  for (QChar c : l.text) {
    const int i = commonIndex(c);
    if (i < 0) return std::nullopt;
    if (!table) table = &commonReaches(font);
    const Reach& g = (*table)[std::size_t(i)];
    r.top = std::min(r.top, g.top);
    r.bottom = std::max(r.bottom, g.bottom);
    r.left = std::min(r.left, g.left);
    r.right = std::max(r.right, g.right);
  }
  return QRectF(QPointF(r.left, l.ascent + r.top), QPointF(l.width + r.right, l.ascent + r.bottom));
}

// The line shaped once, for its width and for drawing: shaping a string costs more than all else
// a row does with it. The layout keeps its glyphs past endLayout(), so the glyph runs are read
// from that one shaping rather than a second one.
void shapeLine(KTextCell::Line& l, const KFont& font) {
  QTextLayout tl(l.text, font.qfont());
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
  // The runs' own bounds are the line's logical box; what a canvas may leave unclipped is where
  // the outlines reach. A line of common Latin characters reaches no further than its box widened
  // by theirs; any other (a stack of combining marks climbs far above it) is measured glyph by glyph.
  if (const std::optional<QRectF> ink = commonInk(l, font)) {
    l.ink = *ink;
    return;
  }
  for (const QGlyphRun& run : l.glyphs) {
    const QRawFont raw = run.rawFont();
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < std::min(indexes.size(), positions.size()); ++i)
      l.ink |= raw.boundingRect(indexes[i]).translated(positions[i]);
  }
}

// A wrapped line the wrapping already shaped, when it holds only common Latin characters: its
// glyphs are read from that shaping and moved into the line's own space, rather than shaped again.
// For those characters the one shaping and the other place the same glyphs alike.
bool takeWrappedLine(KTextCell::Line& l, const QTextLine& line, int start, const KFont& font) {
  if (l.text.isEmpty()) return false;
  for (QChar c : l.text)
    if (commonIndex(c) < 0) return false;
  const int end = start + int(l.text.size());
  l.glyphs = line.glyphRuns(start, int(l.text.size()));
  if (l.glyphs.isEmpty()) return false;
  const QPointF shift(-line.x(), -line.y());
  for (QGlyphRun& run : l.glyphs) {
    QList<QPointF> positions = run.positions();
    for (QPointF& p : positions) p += shift;
    run.setPositions(positions);
    run.setBoundingRect(run.boundingRect().translated(shift));
  }
  l.width = line.cursorToX(end) - line.cursorToX(start);
  l.ascent = line.ascent();
  l.ink = *commonInk(l, font);
  return true;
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

std::shared_ptr<const std::vector<KTextCell::Line>> KTextCell::sharedLayout(const QSizeF& frameSize) const {
  thread_local const auto none = std::make_shared<const std::vector<Line>>();
  if (text_.isEmpty()) return none;
  thread_local std::unordered_map<LayoutKey, std::shared_ptr<const std::vector<Line>>, LayoutKeyHash> cache;
  LayoutKey key{text_, font_.size(), frameSize.width(), frameSize.height(), font_.bold(), wraps_, truncates_, alignment_};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() >= 2048) cache.clear();
  auto lines = std::make_shared<const std::vector<Line>>(layoutAfresh(frameSize));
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
        shapeLine(l, font_);
        if (l.width <= avail) return l;
        l = Line{};
        l.text = fm.elidedText(s, Qt::ElideRight, avail);
      }
    }
    shapeLine(l, font_);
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
    Line l;
    l.text = s;
    if (cut || !takeWrappedLine(l, line, start, font_)) l = fitted(s, cut, cut && truncates_);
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
