// Text cells: truncation of the last visible line, two-line wrapping, the glyphs each line keeps,
// the background over the whole frame, alignments, the same pixels in both orientations with the
// ink kept inside the frame, the raised and lowered styles, and measuring.
#include <gtest/gtest.h>

#include <QTextLayout>

#include <string>

#include "DrawHelpers.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTextCellMetrics.h"
#include "platform/ui/RecordingCanvas.h"

using namespace skylark;
using skylark::testing::drawInView;
using skylark::testing::probe;

namespace {

const QString kLong = QStringLiteral("The quarterly budget review moved to Thursday afternoon in room four");

// Leftmost and rightmost columns holding a dark pixel in the rows.
std::pair<int, int> inkColumns(const QImage& img, int y0, int y1) {
  int lo = img.width(), hi = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  return {lo, hi};
}

bool rowsHaveInk(const QImage& img, int y0, int y1) { return inkColumns(img, y0, y1).second >= 0; }

}  // namespace

TEST(KTextCell, TruncatesTheLastVisibleLine) {
  KTextCell cell(kLong, KFont::system(13));
  cell.setTruncatesLastVisibleLine(true);
  const auto lines = cell.layout({120, 18});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.endsWith(QChar(0x2026)));
  EXPECT_LE(lines[0].width, 120 - 2 * textcell::kInsetX);
  EXPECT_EQ(lines[0].baseline.x(), textcell::kInsetX);

  cell.setTruncatesLastVisibleLine(false);  // clipped instead
  EXPECT_EQ(cell.layout({120, 18})[0].text, kLong);
}

// Each line keeps the glyphs it was measured with, as wide as the font measures its text, so
// drawing it needs no second shaping.
TEST(KTextCell, LinesKeepTheGlyphsTheyWereMeasuredWith) {
  KTextCell cell(kLong, KFont::system(12));
  cell.setWraps(true);
  cell.setTruncatesLastVisibleLine(true);
  const KFont& font = cell.font();
  for (const auto& line : cell.layout({160, 40})) {
    ASSERT_FALSE(line.glyphs.isEmpty()) << line.text.toStdString();
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : line.glyphs) glyphs += run.glyphIndexes().size();
    EXPECT_EQ(glyphs, line.text.size()) << line.text.toStdString();
    EXPECT_DOUBLE_EQ(line.width, font.metrics().horizontalAdvance(line.text)) << line.text.toStdString();
    EXPECT_DOUBLE_EQ(line.ascent, font.metrics().ascent());
  }
}

// A wrapped line carries the glyphs its text gets shaped alone on one line, at the same places,
// with the same width, ascent and ink: in every face and size the rows use, at several widths.
TEST(KTextCell, WrappedLinesPlaceTheirGlyphsAsTheirTextShapedAlone) {
  const QString texts[] = {
      kLong,
      QStringLiteral("The figures for run 4417 are in; the table is attached below and the summary follows the usual "
                     "order of the earlier reports, with the open points last."),
      QStringLiteral("Wave, AV, To: Tyler's \"quoted\" reply - fine-tuned (v2.0) at 10:45, 100% done; L'Avenir T.V. "
                     "Yoyo W.A. kerning pairs"),
      QStringLiteral("caf\u00e9 na\u00efve \u00e9t\u00e9 \u00fcber \u2013 \u201cquoted\u201d \u2026 fa\u00e7ade r\u00f4le "
                     "se\u00f1or \u00bfqu\u00e9? \u20ac 12"),
  };
  const KFont fonts[] = {KFont::system(12), KFont::system(13), KFont::boldSystem(13),
                         KFont::named(QStringLiteral("helvetica"), 11)};
  for (const KFont& font : fonts)
    for (const QString& text : texts)
      for (double width : {120.0, 190.0, 307.0}) {
        KTextCell cell(text, font);
        cell.setWraps(true);
        cell.setTruncatesLastVisibleLine(true);
        const auto lines = cell.layout({width, 200});
        ASSERT_GE(lines.size(), 2u);
        for (const auto& line : lines) {
          const std::string what = line.text.toStdString() + " at " + std::to_string(width);
          QTextLayout alone(line.text, font.qfont());
          QTextOption opt;
          opt.setWrapMode(QTextOption::NoWrap);
          alone.setTextOption(opt);
          alone.beginLayout();
          QTextLine one = alone.createLine();
          one.setLineWidth(1e6);
          alone.endLayout();
          const QList<QGlyphRun> runs = one.glyphRuns();
          ASSERT_EQ(runs.size(), line.glyphs.size()) << what;
          for (qsizetype r = 0; r < runs.size(); ++r) {
            EXPECT_EQ(runs[r].glyphIndexes(), line.glyphs[r].glyphIndexes()) << what;
            EXPECT_EQ(runs[r].positions(), line.glyphs[r].positions()) << what;
          }
          EXPECT_EQ(line.width, one.horizontalAdvance()) << what;
          EXPECT_EQ(line.ascent, one.ascent()) << what;
        }
      }
}

TEST(KTextCell, WrapsIntoTwoLinesAndTruncatesTheSecond) {
  KTextCell cell(kLong, KFont::system(12));
  cell.setWraps(true);
  cell.setTruncatesLastVisibleLine(true);
  const QFontMetricsF fm(cell.font().qfont());
  const double twoLines = fm.lineSpacing() + fm.height();
  const auto lines = cell.layout({160, twoLines + 1});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].text.endsWith(QChar(0x2026)));
  EXPECT_TRUE(lines[1].text.endsWith(QChar(0x2026)));
  EXPECT_NEAR(lines[1].baseline.y() - lines[0].baseline.y(), fm.lineSpacing(), 1e-9);
  EXPECT_NEAR(lines[0].baseline.y(), textcell::kInsetTop + fm.ascent(), 1e-9);  // top-aligned
  // A short text wraps to one line and is not cut.
  cell.setStringValue(QStringLiteral("Lunch?"));
  EXPECT_EQ(cell.layout({160, twoLines + 1}).size(), 1u);
  // Drawn: ink on both lines, none below them.
  cell.setStringValue(kLong);
  const QImage img = drawInView({160, 60}, true, [&](KCanvas& c) { c.drawText(cell, QRectF(0, 0, 160, twoLines + 1)); });
  EXPECT_TRUE(rowsHaveInk(img, 0, int(fm.lineSpacing())));
  EXPECT_TRUE(rowsHaveInk(img, int(fm.lineSpacing()), int(twoLines)));
  EXPECT_FALSE(rowsHaveInk(img, int(twoLines) + 2, 60));
}

// Layouts are kept for the next cell like it: what differs in font, frame or the wrapping and
// truncating flags lays out afresh.
TEST(KTextCell, KeptLayoutsFollowEverythingThatDecidesTheLines) {
  KTextCell cell(kLong, KFont::named(QStringLiteral("helvetica"), 13));
  cell.setTruncatesLastVisibleLine(true);
  cell.setWraps(true);
  const auto twoLines = cell.layout({200, 40});
  ASSERT_EQ(twoLines.size(), 2u);
  const auto again = cell.layout({200, 40});
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].text, twoLines[1].text);
  EXPECT_EQ(cell.layout({200, 20}).size(), 1u);
  EXPECT_NE(cell.layout({300, 40})[0].text, twoLines[0].text);
  cell.setWraps(false);
  EXPECT_EQ(cell.layout({200, 40}).size(), 1u);
  cell.setFont(KFont::named(QStringLiteral("helvetica bold"), 13));
  cell.setWraps(true);
  EXPECT_LT(cell.layout({200, 40})[0].text.size(), twoLines[0].text.size() + 1);
  KTextCell right = cell;
  right.setAlignment(KTextCell::Alignment::right);
  EXPECT_GT(right.layout({200, 40})[0].baseline.x(), cell.layout({200, 40})[0].baseline.x());
}

TEST(KTextCell, BackgroundFillsTheWholeFrame) {
  KTextCell cell(QStringLiteral("Hi"), KFont::system(11));
  cell.setDrawsBackground(true);
  cell.setBackgroundColor(QColor(0, 200, 0));
  for (bool flipped : {true, false}) {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    const QImage img = drawInView({100, 40}, flipped, [&](KCanvas& c) { c.drawText(cell, QRectF(10, 5, 80, 30)); });
    // The corners of the frame, far from the text, are painted too; outside stays white.
    for (QPoint p : {QPoint(11, 6), QPoint(88, 6), QPoint(11, 33), QPoint(88, 33)}) EXPECT_EQ(probe(img, p.x(), p.y()), QColor(0, 200, 0));
    EXPECT_EQ(probe(img, 5, 20), QColor(Qt::white));
    EXPECT_EQ(probe(img, 50, 37), QColor(Qt::white));
  }
}

TEST(KTextCell, AlignmentsAndUprightTextInBothOrientations) {
  for (auto a : {KTextCell::Alignment::left, KTextCell::Alignment::centre, KTextCell::Alignment::right}) {
    for (bool flipped : {true, false}) {
      SCOPED_TRACE(::testing::Message() << alignmentName(a).toStdString() << (flipped ? " flipped" : " unflipped"));
      KTextCell cell(QStringLiteral("Sent"), KFont::boldSystem(13));
      cell.setAlignment(a);
      const double w = KCanvas::measure(cell.stringValue(), cell.font(), 20).width();
      const QImage img = drawInView({200, 20}, flipped, [&](KCanvas& c) { c.drawText(cell, QRectF(0, 0, 200, 20)); });
      const auto [lo, hi] = inkColumns(img, 0, 20);
      const double expectLeft = a == KTextCell::Alignment::left ? 2 : a == KTextCell::Alignment::right ? 198 - w : 100 - w / 2;
      EXPECT_NEAR(lo, expectLeft, 2.5);
      EXPECT_NEAR(hi, expectLeft + w, 2.5);
      // Upright: the cap height sits in the upper part of the line in either orientation.
      EXPECT_TRUE(rowsHaveInk(img, 3, 6));
      EXPECT_FALSE(rowsHaveInk(img, 17, 20));
    }
  }
}

// A y-down view draws a text that fits its frame straight onto the painter, a y-up one always
// under the frame's clip: the same frame on screen leaves the same pixels either way, and a text
// whose glyphs reach past the frame (a stack of combining marks) is still cut at its edge.
TEST(KTextCell, TextsLeaveTheSamePixelsInBothOrientationsAndStayInsideTheirFrames) {
  const QString climbing = QStringLiteral("Re") + QString(40, QChar(0x0301)) + QStringLiteral(": tall");
  struct Case {
    const char* name;
    QString text;
    QRectF frame;  // on screen, y downwards
    bool wraps = false;
    KTextCell::BackgroundStyle style = KTextCell::BackgroundStyle::normal;
    bool bold = false;
    bool background = false;
  };
  const Case cases[] = {
      {"fits", QStringLiteral("Checked INBOX: 3 new"), QRectF(12, 9, 170, 17)},
      {"half-point frame", QStringLiteral("FETCH"), QRectF(20.5, 10.5, 60, 16)},
      {"truncated", kLong, QRectF(4, 8, 120, 17)},
      {"bold", QStringLiteral("Alice Liddell"), QRectF(6, 12, 150, 18), false, KTextCell::BackgroundStyle::normal, true},
      {"wrapped and cut", kLong, QRectF(3, 4, 140, 34), true},
      {"raised", QStringLiteral("Inbox 12"), QRectF(10, 10, 100, 18), false, KTextCell::BackgroundStyle::raised},
      {"lowered", QStringLiteral("Inbox 12"), QRectF(10, 10, 100, 18), false, KTextCell::BackgroundStyle::lowered},
      {"descenders below a short frame", QStringLiteral("gypsy jpg"), QRectF(8, 14, 100, 12)},
      {"right to left", QStringLiteral("\u05e9\u05dc\u05d5\u05dd world"), QRectF(8, 10, 150, 17)},
      {"glyphs above the frame", climbing, QRectF(8, 24, 150, 17)},
      {"on a background", QStringLiteral("Quarterly figures"), QRectF(5.5, 10, 120, 17), false,
       KTextCell::BackgroundStyle::normal, false, true},
      {"clipped on a background", climbing, QRectF(8, 24, 150, 17), false, KTextCell::BackgroundStyle::normal, true, true},
  };
  const QSize size(200, 60);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    KTextCell cell(k.text, k.bold ? KFont::boldSystem(12) : KFont::system(12), QColor(30, 30, 30));
    cell.setTruncatesLastVisibleLine(true);
    cell.setWraps(k.wraps);
    cell.setBackgroundStyle(k.style);
    cell.setDrawsBackground(k.background);
    cell.setBackgroundColor(QColor(250, 240, 200));
    const QRectF up(k.frame.x(), size.height() - k.frame.bottom(), k.frame.width(), k.frame.height());
    const QImage down = drawInView(size, true, [&](KCanvas& c) { c.drawText(cell, k.frame); }, QColor(200, 210, 220));
    const QImage upward = drawInView(size, false, [&](KCanvas& c) { c.drawText(cell, up); }, QColor(200, 210, 220));
    EXPECT_TRUE(down == upward) << "the orientations drew different pixels";
    const QRect inside = k.frame.toAlignedRect();
    bool outside = false;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        if (!inside.contains(x, y) && down.pixel(x, y) != QColor(200, 210, 220).rgb()) outside = true;
    EXPECT_FALSE(outside) << "ink outside the frame";
    EXPECT_TRUE(rowsHaveInk(down, inside.top(), inside.bottom())) << "nothing drawn";
  }
}

TEST(KTextCell, RaisedDrawsAWhiteCopyOnePointLower) {
  KTextCell cell(QStringLiteral("I"), KFont::boldSystem(20), QColor(Qt::black));
  cell.setBackgroundStyle(KTextCell::BackgroundStyle::raised);
  const QImage raised = drawInView({30, 30}, true, [&](KCanvas& c) { c.drawText(cell, QRectF(0, 0, 30, 30)); }, QColor(128, 128, 128));
  cell.setBackgroundStyle(KTextCell::BackgroundStyle::normal);
  const QImage plain = drawInView({30, 30}, true, [&](KCanvas& c) { c.drawText(cell, QRectF(0, 0, 30, 30)); }, QColor(128, 128, 128));
  // Below the glyph's foot the raised cell shows a lighter row; the plain one shows the ground.
  int foot = 0;
  for (int y = 0; y < 30; ++y)
    if (qGray(plain.pixel(5, y)) < 40) foot = y;
  ASSERT_GT(foot, 0);
  EXPECT_GT(qGray(raised.pixel(5, foot + 1)), qGray(plain.pixel(5, foot + 1)) + 40);
  EXPECT_LE(qGray(plain.pixel(5, foot + 1)), 128);

  RecordingCanvas rec;
  cell.setBackgroundStyle(KTextCell::BackgroundStyle::lowered);
  rec.drawText(cell, QRectF(0, 0, 30, 30));
  EXPECT_TRUE(rec.lines().value(0).endsWith(QStringLiteral("bg=none style=lowered op=sourceOver")));
}

TEST(KTextCell, EmptyStringDrawsOnlyItsBackgroundAndMeasuresZero) {
  KTextCell cell(QString(), KFont::system(13));
  cell.setDrawsBackground(true);
  cell.setBackgroundColor(QColor(0, 0, 255));
  EXPECT_TRUE(cell.layout({50, 20}).empty());
  const QImage img = drawInView({50, 20}, true, [&](KCanvas& c) { c.drawText(cell, QRectF(0, 0, 50, 20)); });
  EXPECT_EQ(probe(img, 25, 10), QColor(0, 0, 255));
  EXPECT_EQ(KCanvas::measure(QString(), KFont::system(13), 3.4028234663852886e+38), QSizeF(0, 0));
}

TEST(KTextCell, RecordedLine) {
  KTextCell cell(QStringLiteral("Budget"), KFont::named(QStringLiteral("helvetica Neue bold"), 13),
                 KColor::hsbDegrees(210, 0.12f, 0.35f, 1));
  cell.setAlignment(KTextCell::Alignment::right);
  cell.setTruncatesLastVisibleLine(true);
  cell.setDrawsBackground(true);
  cell.setBackgroundColor(KColor::white());
  RecordingCanvas rec;
  rec.drawText(cell, QRectF(10, 4, 80.5, 17));
  EXPECT_EQ(rec.log(), QStringLiteral("text \"Budget\" font=Sans/13/bold color=hsb(210,0.12,0.35,1) rect=10,4,80.5,17 "
                                      "align=right trunc=last bg=hsb(0,0,1,1) op=sourceOver\n"));
}
