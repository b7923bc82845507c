// Golden images of the canvas: a sheet of shapes, gradients, strokes, shadows and images; a
// plus-darker swatch; a sheet of text cells. Each is also recorded as a drawing log.
#include <gtest/gtest.h>

#include "DrawHelpers.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"

using namespace skylark;
using skylark::testing::drawInView;

namespace {

// Lays its shapes out on a fixed 240 x 160 ground. The calls are recorded in order as well as
// painted, so moving one past another changes the log even where the two shapes do not touch.
void canvasSheet(KCanvas& c) {
  c.setFillColor(KColor::hsbDegrees(210, 0, 0.97f, 1));
  c.fillRect(QRectF(0, 0, 240, 160));
  // Rounded rectangles: clamped radius, then each corner bit alone, then all of them.
  c.setFillColor(KColor::hsbDegrees(210, 1, 1, 1));
  // Half the height of 20 is 10, so a radius of 15 does not fit and the ends become half circles.
  c.fill(KPath::roundedRect(QRectF(10, 10, 100, 20), 15, 15));
  const unsigned masks[] = {kCornerMinXMinY, kCornerMaxXMinY, kCornerMaxXMaxY, kCornerMinXMaxY, kCornersAll};
  // Steps of 23 leave gaps of 3 between the squares; the fifth starts at 212 and ends at 232,
  // still on the sheet.
  for (int i = 0; i < 5; ++i) {
    c.setFillColor(KColor::hsbDegrees(12, 0.79f, 0.93f, 1));
    c.fill(KPath::roundRect(QRectF(120 + i * 23, 10, 20, 20), 8, masks[i]));
  }
  // Gradients at 90 and 0 degrees, one with stops inside its range.
  c.drawGradient(KPath::roundedRect(QRectF(10, 40, 60, 50), 6, 6),
                 {{KColor::hsbDegrees(210, 0.05f, 0.80f, 1), 0}, {KColor::hsbDegrees(210, 1, 0.19f, 1), 1}}, 90);
  // Over a width of 60 the stops at 0.3 and 0.7 fall 18 and 42 in, which leaves a strip at each
  // end that lies outside them.
  c.drawGradient(KPath::rect(QRectF(80, 40, 60, 50)),
                 {{KColor::hsbDegrees(41, 1, 1, 1), 0.3}, {KColor::hsbDegrees(340, 1, 1, 1), 0.7}}, 0);
  // Strokes and an arc.
  KPath outline = KPath::roundRect(QRectF(150.5, 40.5, 80, 50), 10);
  // The edge runs at half coordinates, so a width of 2 covers 149.5 to 151.5 on the left: one full
  // pixel with a half-covered one on either side, which brings antialiasing into the image.
  outline.setLineWidth(2);
  c.setStrokeColor(KColor::hsbDegrees(131, 0.8f, 0.7f, 1));
  c.stroke(outline);
  KPath arc;
  arc.appendArc(QPointF(190, 65), 15, 0, 270);
  arc.setLineWidth(3);
  c.setStrokeColor(KColor::hsbDegrees(210, 0.12f, 0.35f, 1));
  c.stroke(arc);
  // A shadowed badge.
  c.save();
  // Set between save and restore, as the shadow would otherwise fall under the images drawn next
  // too.
  c.setShadow(KShadow{QPointF(0, -2), 3, QColor(0, 0, 0, 110)});
  c.setFillColor(KColor::white());
  c.fill(KPath::roundedRect(QRectF(10, 105, 60, 40), 8, 8));
  c.restore();
  // Named images, upright and tinted.
  auto& reg = KImageRegistry::shared();
  int x = 85;
  // Seven names, 21 apart from x = 85, so the last starts at 211. Each target rectangle has the
  // image's own size, so nothing is scaled. The tinted copy goes below, with 0.8 where the upright
  // one has 1.
  for (const char* name : {"attach", "b_reply", "b_forwarded", "sync", "read", "importantRound", "x_pressed"}) {
    KImage img = reg.imageNamed(QString::fromLatin1(name));
    c.drawImage(img, QRectF(x, 105, img.size().width(), img.size().height()), QRectF(), KCompositing::sourceOver, 1, true);
    KImage tinted = img.tinted(KColor::hsbDegrees(210, 1, 1, 1));
    c.drawImage(tinted, QRectF(x, 128, img.size().width(), img.size().height()), QRectF(), KCompositing::sourceOver, 0.8, true);
    x += 21;
  }
}

// Puts nine bars of black, white and mid grey, at three alphas each, over three kinds of ground.
// The ground must be down before the mode changes, because plus-darker reads the colours beneath
// it.
void plusDarkerSwatch(KCanvas& c) {
  // Ground: a light row, a mid row and a colour gradient.
  c.setFillColor(KColor::deviceWhite(0.95f, 1));
  c.fillRect(QRectF(0, 0, 180, 40));
  c.setFillColor(KColor::deviceWhite(0.6f, 1));
  c.fillRect(QRectF(0, 40, 180, 40));
  c.drawGradient(KPath::rect(QRectF(0, 80, 180, 40)),
                 {{KColor::hsbDegrees(210, 0.5f, 1, 1), 0}, {KColor::hsbDegrees(41, 1, 1, 1), 1}}, 0);
  c.setCompositing(KCompositing::plusDarker);
  const float values[] = {0, 1, 0.5f};
  const float alphas[] = {0.5f, 0.7f, 0.9f};
  for (int v = 0; v < 3; ++v)
    for (int a = 0; a < 3; ++a) {
      c.setFillColor(QColor::fromRgbF(values[v], values[v], values[v], alphas[a]));
      // The nine bars are numbered v * 3 + a, 19.5 apart: number 1 starts at 24.5, between pixels,
      // and number 8 at 161. That one ends at 177, so the account bar from 174 darkens its last 3
      // points a second time.
      const double x = 5 + (v * 3 + a) * 19.5;
      if (a == 1)
        c.fill(KPath::roundedRect(QRectF(x, 5, 16, 110), 4, 4));  // through a layer
      else
        c.fillRect(QRectF(x, 5, 16, 110));  // the fast path
    }
  // An account bar: a flat gradient of a translucent colour.
  const QColor bar = KColor::withAlpha(KColor::hsbDegrees(12, 0.79f, 0.93f, 1), 0.9f);
  // Both stops are the same colour, so the result is flat, yet it is still drawn by the gradient's
  // route and not by a plain fill.
  c.drawGradient(KPath::roundedRect(QRectF(174, 0, 6, 120), 0, 0), {{bar, 0}, {bar, 1}}, 90);
  // There is no save around the mode, so it is put back by hand for whatever is drawn on this
  // canvas next.
  c.setCompositing(KCompositing::sourceOver);
}

// Each cell differs from the others in font, alignment, wrapping, background or style, so a change
// in the image points at one setting.
void textSheet(KCanvas& c) {
  c.setFillColor(KColor::white());
  c.fillRect(QRectF(0, 0, 260, 150));
  const QColor subject = KColor::hsbDegrees(210, 0.12f, 0.35f, 1), excerpt = KColor::hsbDegrees(210, 0.05f, 0.55f, 1);
  KTextCell sender(QStringLiteral("Margaret Lindqvist-Oyelaran"), KFont::named(QStringLiteral("helvetica Neue bold"), 13), subject);
  sender.setTruncatesLastVisibleLine(true);
  sender.setDrawsBackground(true);
  sender.setBackgroundColor(KColor::calibratedHsbDegrees(210, 0.02f, 0.91f, 1));
  // The name is too long for 150 points at this size, so the cell has to truncate it on its only
  // line.
  c.drawText(sender, QRectF(6, 4, 150, 17));
  KTextCell date(QStringLiteral("11:42"), KFont::system(11), KColor::hsbDegrees(211, 0.05f, 0.70f, 1));
  date.setAlignment(KTextCell::Alignment::right);
  // The right edge is 160 + 94 = 254, the same as that of the body below, 6 + 248.
  c.drawText(date, QRectF(160, 6, 94, 15));
  KTextCell body(QStringLiteral("The quarterly budget review moved to Thursday afternoon; please bring the revised "
                                "travel figures and the contract drafts."),
                 KFont::named(QStringLiteral("lucida grande"), 12), excerpt);
  body.setWraps(true);
  body.setTruncatesLastVisibleLine(true);
  // The text needs more lines than a height of 31 holds, so the truncation falls on the last line
  // that fits and not on the first.
  c.drawText(body, QRectF(6, 24, 248, 31));
  KTextCell centred(QStringLiteral("Centred 13.5"), KFont::system(13.5), subject);
  centred.setAlignment(KTextCell::Alignment::centre);
  centred.setDrawsBackground(true);
  centred.setBackgroundColor(KColor::hsbDegrees(60, 1, 1, 0.15f));
  c.drawText(centred, QRectF(6, 60, 248, 20));
  c.setFillColor(KColor::deviceWhite(0.55f, 1));
  // A mid grey under the lower half, painted before the cells there: the dark raised text, the
  // light lowered text and the white small text all need a ground between them to be seen.
  c.fillRect(QRectF(0, 86, 260, 64));
  KTextCell raised(QStringLiteral("Raised"), KFont::boldSystem(15), KColor::deviceWhite(0.2f, 1));
  raised.setBackgroundStyle(KTextCell::BackgroundStyle::raised);
  c.drawText(raised, QRectF(6, 92, 120, 22));
  KTextCell lowered(QStringLiteral("Lowered"), KFont::boldSystem(15), KColor::deviceWhite(0.95f, 1));
  lowered.setBackgroundStyle(KTextCell::BackgroundStyle::lowered);
  c.drawText(lowered, QRectF(134, 92, 120, 22));
  KTextCell empty(QString(), KFont::system(13));
  empty.setDrawsBackground(true);
  empty.setBackgroundColor(KColor::hsbDegrees(137, 1, 0.8f, 1));
  c.drawText(empty, QRectF(6, 120, 40, 20));
  KTextCell small(QStringLiteral("Helvetica 9 \u2014 system regular"), KFont::named(QStringLiteral("Helvetica"), 9), KColor::white());
  c.drawText(small, QRectF(52, 124, 200, 14));
}

// Runs the drawing twice, first into a recorder and then into an image, so it must do the same
// each time and keep no state. "text_cells" is compared with tests/data/ui/text_cells.log and
// tests/data/golden/ui/text_cells.png: the log shows which call changed, the image what that does
// to the pixels.
void check(const char* name, QSize size, const std::function<void(KCanvas&)>& draw) {
  RecordingCanvas rec;
  draw(rec);
  skylark::testing::expectRecording(rec.log(), QStringLiteral("tests/data/ui/%1.log").arg(QLatin1StringView(name)));
  const QImage img = drawInView(size, true, draw);
  skylark::testing::expectGolden(img, QStringLiteral("tests/data/golden/ui/%1.png").arg(QLatin1StringView(name)));
}

}  // namespace

// The size given here must agree with the ground the sheet paints itself; a larger one would leave
// white at the edges, a smaller one cut shapes off.
TEST(Golden, CanvasSheet) { check("canvas_sheet", {240, 160}, canvasSheet); }
TEST(Golden, PlusDarkerSwatch) { check("plusdarker_swatch", {180, 120}, plusDarkerSwatch); }
TEST(Golden, TextCells) { check("text_cells", {260, 150}, textSheet); }

// Holds the comparison to its own limits, since the sheets above can only be trusted as far as it
// tells a real change from noise.
TEST(Golden, ToleranceOfTheComparison) {
  QImage a(100, 100, QImage::Format_ARGB32);
  a.fill(QColor(100, 100, 100));
  QImage b = a;
  b.setPixel(0, 0, qRgb(103, 100, 100));  // within the channel tolerance
  EXPECT_EQ(skylark::testing::compareImages(b, a).outlierFraction, 0);
  b.setPixel(1, 0, qRgb(110, 100, 100));  // one pixel in 10,000 beyond: allowed
  auto d = skylark::testing::compareImages(b, a);
  // The pixel at (0, 0) is still 3 off and does not count, so the fraction is 1 / 10,000.
  EXPECT_DOUBLE_EQ(d.outlierFraction, 0.0001);
  for (int x = 0; x < 30; ++x) b.setPixel(x, 5, qRgb(110, 100, 100));  // 0.3 %: too many
  // The 30 new pixels and the earlier one at (1, 0) make 31 in 10,000, or 0.0031.
  EXPECT_GT(skylark::testing::compareImages(b, a).outlierFraction, 0.002);
  QImage c(100, 100, QImage::Format_ARGB32);
  c.fill(QColor(102, 102, 102, 255));  // every channel 2 off: within per pixel, but the mean is 1.5
  // The alpha is equal in both and is averaged in: (2 + 2 + 2 + 0) / 4 = 1.5. The mean thus
  // catches a faint shift of the whole image that no single pixel shows.
  EXPECT_GT(skylark::testing::compareImages(c, a).mean, 0.5);
  // The small image is never filled; the sizes alone decide.
  EXPECT_FALSE(skylark::testing::compareImages(QImage(10, 10, QImage::Format_ARGB32), a).sameSize);
}
