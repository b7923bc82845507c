// The colour table, the palettes, and the colour text forms; with golden sheets of every named
// colour (opaque and translucent table) and of the twenty palettes at both ratios.
#include <gtest/gtest.h>

#include "platform/ui/KColor.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/QPainterCanvas.h"
#include "support/UiHarness.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/QuillColor.h"
#include "ui/appearance/ThemeColorController.h"

namespace skylark {
namespace {

// Checks colours by number first, then by eye through golden sheets. expectHsb() compares hue,
// saturation, brightness and alpha on a scale of 0 to 1 and serves both the colour table and the
// palettes. The table tests build their own opaque or translucent Colors, so they do not depend on
// the shared one. The sheets walk the same lists in their stored order, with sheet() preparing the
// image and swatch() painting each colour, so a changed value or order shows there too.
void expectHsb(const QColor& c, double h, double s, double b, double a, const char* what) {
  const QColor v = c.toHsv();
  // A grey has no hue, which Qt reports as -1, so hue is compared only when saturation is
  // expected; the lower bound keeps that -1 out of the comparison.
  if (s > 0) EXPECT_NEAR(std::max(0.0f, v.hsvHueF()), h, 1e-3) << what;
  EXPECT_NEAR(v.hsvSaturationF(), s, 1e-3) << what;
  EXPECT_NEAR(v.valueF(), b, 1e-3) << what;
  EXPECT_NEAR(v.alphaF(), a, 1e-3) << what;
}

TEST(Colors, TableValuesToFourPlaces) {
  const Colors colors(false);
  struct Case {
    const char* name;
    double h, s, b, a;
  } cases[] = {
      {"subjectColor", 0.5833, 0.12, 0.35, 1}, {"unreadColor", 0.5833, 0.12, 0.35, 1},
      {"excerptColor", 0.5833, 0.05, 0.55, 1}, {"draft", 0.5833, 0.05, 0.55, 1},
      {"dateColor", 0.5861, 0.05, 0.70, 1},    {"threads", 0.5833, 0.05, 0.80, 1},
      {"localdraft", 0.0389, 0.83, 0.95, 1},   {"localsent", 0.45, 1, 0.82, 1},
      {"spam", 0.1222, 0.83, 0.95, 1},         {"sending", 0.5833, 1, 1, 1},
      {"unreadColorHi", 0.5833, 1, 1, 1},      {"pending", 0.1139, 1, 1, 1},
      {"error", 0.0333, 0.79, 0.93, 1},        {"done", 0.3806, 1, 0.80, 1},
      {"postHigh", 0.9444, 1, 1, 0.12},        {"postMedium", 0.1667, 1, 1, 0.15},
      {"postLow", 0.5417, 1, 1, 0.15},         {"baseColor", 0.5833, 1, 0.19, 1},  // saturation 1, not 1.25
      {"barColor", 0.5833, 0.25, 0.14, 1},     {"barColorInactive", 0.5833, 0.20, 0.16, 1},
      {"selGrad2", 0.5833, 0.02, 0.91, 1},     {"selGrad2x", 0.5833, 0.02, 0.96, 1},
      {"clear", 0, 0, 0.84, 1},                {"hover", 0, 0, 0, 1},
      {"wotCalendar", 0.5861, 1, 0.64, 1},     {"foldertest", 0.5861, 0.09, 0.50, 0.80},
  };
  // Looked up by name, so the cases above need not follow the table's order.
  QHash<QString, QColor> byName;
  for (const auto& [name, color] : colors.named()) byName.insert(name, color);
  for (const Case& c : cases) {
    // Fatal, since a missing name would otherwise be compared as an invalid colour.
    ASSERT_TRUE(byName.contains(QString::fromLatin1(c.name))) << c.name;
    expectHsb(byName.value(QString::fromLatin1(c.name)), c.h, c.s, c.b, c.a, c.name);
  }
  EXPECT_EQ(colors.named().size(), 58);
  EXPECT_EQ(colors.selection1(), KColor::alternateSelectedControl());
  EXPECT_NEAR(colors.selection1x().alphaF(), 0.8, 1e-3);
  // Compares addresses: each call must give the same object.
  EXPECT_EQ(&Colors::sharedColors(), &Colors::sharedColors());
  // The preference asks for translucency this platform lacks: the shared table is opaque.
  EXPECT_EQ(Colors::sharedColors().baseColor().alpha(), 255);
}

TEST(Colors, TranslucentVariantsAndBodyColours) {
  const Colors translucent(true);
  expectHsb(translucent.baseColor(), 0.5833, 0.25, 0.05, 0.6, "baseColor");
  expectHsb(translucent.barColor(), 0.5833, 0.25, 0.05, 0.6, "barColor");
  const Colors colors(false);
  EXPECT_EQ(colors.bodyColor(0, true), colors.excerptColor());
  EXPECT_EQ(colors.bodyColor(0, false), colors.selection1());
  EXPECT_EQ(colors.bodyColor(1, true), colors.clear());
  EXPECT_EQ(colors.bodyColor(1, false), colors.baseColor());
  EXPECT_EQ(colors.bodyColor(7, true).alpha(), 0);
}

TEST(Palettes, CountsOrderAndSpotValues) {
  ThemeColorController controller;
  // Position and number differ: order[i] is the number of the palette at position i, and counts[i]
  // its number of colours. Number 16 stands at position 12 and has 6 colours; number 15 stands at
  // position 7 and has 12.
  const qint64 order[] = {1, 3, 4, 6, 7, 8, 2, 15, 19, 20, 18, 17, 16, 5, 10, 11, 12, 13, 9, 14};
  const int counts[] = {67, 21, 29, 29, 29, 20, 10, 12, 14, 17, 10, 9, 6, 1, 1, 1, 1, 1, 1, 1};
  // Fatal, because the loop reads twenty entries.
  ASSERT_EQ(controller.palettes().size(), 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(controller.palettes()[i]->enumValuex, order[i]);
    EXPECT_EQ(controller.palettes()[i]->colors.size(), counts[i]) << order[i];
  }
  // The blank at the end belongs to the name.
  EXPECT_EQ(controller.GetColorTheme(15)->name, QStringLiteral("Medium - Heat Map "));
  // Numbers run from 1 to 20; anything outside, negative ones included, gives null.
  EXPECT_EQ(controller.GetColorTheme(0), nullptr);
  EXPECT_EQ(controller.GetColorTheme(21), nullptr);
  EXPECT_EQ(controller.GetColorTheme(-3), nullptr);
  expectHsb(controller.GetColorTheme(1)->colors[48], 0.59, 0.49, 0.46, 1, "classic 49");
  expectHsb(controller.GetColorTheme(5)->colors[0], 354.0 / 360, 0.87, 0.93, 0.8, "solid red");
  // Shifted hues below 0 wrap into the circle: Oak's 15th colour has hue -0.2, that is 0.8.
  expectHsb(controller.GetColorTheme(4)->colors[14], 0.80, 0.20, 0.75, 1, "oak 15");
  expectHsb(controller.GetColorTheme(6)->colors[0], 0.20, 0.85, 0.99, 1, "autumn 1");
  // Palettes 9 and 14 each hold a single colour, the custom one.
  EXPECT_EQ(controller.GetColorTheme(9)->colors[0], controller.customColor());
  EXPECT_EQ(controller.GetColorTheme(14)->colors[0], controller.customColor());
  expectHsb(controller.customColor(), 210.0 / 360, 0.10, 0.50, 1, "custom");
  controller.SelectColorTheme(16);
  // An unknown number is ignored and the earlier selection, 16, stays.
  controller.SelectColorTheme(99);
  EXPECT_EQ(controller.selectedColorTheme()->enumValuex, 16);
}

TEST(Palettes, FoldersTakeTheColoursInTurn) {
  ThemeColorController controller;
  const ColorModel& pink = *controller.GetColorTheme(16);
  // This palette has 6 colours, so folder index 6 wraps round to 0 and index 7 to 1.
  EXPECT_EQ(ThemeColorController::colorForFolder(pink, 6), pink.colors[0]);  // the 7th folder
  EXPECT_EQ(ThemeColorController::colorForFolder(pink, 7), pink.colors[1]);
  const ColorModel& classic = *controller.GetColorTheme(1);
  // Below the palette's 67 colours the index is used as it is.
  EXPECT_EQ(ThemeColorController::colorForFolder(classic, 2), classic.colors[2]);
}

TEST(QuillColor, TextForms) {
  using namespace quill;
  // Two parts are too few and five too many; either way there is no result rather than a black
  // one.
  EXPECT_FALSE(colorFromRGBStringCss(QStringLiteral("rgb(1,2)")));
  EXPECT_FALSE(colorFromRGBStringCss(QStringLiteral("rgb(1,2,3,4,5)")));
  // The alpha in the text is dropped: 0 here and 0.4 below both come out opaque. Blanks, and a
  // list without "rgb(", are accepted.
  EXPECT_EQ(*colorFromRGBStringCss(QStringLiteral("rgba(0,0,0,0)")), QColor(0, 0, 0, 255));
  for (const char* css : {"rgb(51, 102, 153)", "rgba(51,102,153,0.4)", "51,102,153"})
    EXPECT_EQ(*colorFromRGBStringCss(QString::fromLatin1(css)), QColor(51, 102, 153)) << css;
  // Half of 255 is 127.5 and the text must say 127, not 128.
  EXPECT_EQ(RGBColorToStringCss(KColor::deviceWhite(0.5f, 1)), QStringLiteral("rgba(127,127,127,1.0)"));
  EXPECT_EQ(colorFromHexRGB(QStringLiteral("FF8000")), QColor(255, 128, 0));
  // A leading "#" is not skipped: the text counts as unreadable and gives black, like "zz".
  EXPECT_EQ(colorFromHexRGB(QStringLiteral("#FF8000")), QColor(0, 0, 0));
  EXPECT_EQ(colorFromHexRGB(QStringLiteral("zz")), QColor(0, 0, 0));
  // Short text is read as a plain number, so FF fills the lowest byte, which is blue.
  EXPECT_EQ(colorFromHexRGB(QStringLiteral("FF")), QColor(0, 0, 255));
  // Without the fourth part, alpha, the red is lost and the result is black.
  EXPECT_EQ(stringToRgbColor(QStringLiteral("1;0;0")), QColor(0, 0, 0));
  const QColor halfRed = stringToRgbColor(QStringLiteral("1.000000;0.000000;0.000000;0.500000"));
  EXPECT_EQ(halfRed.red(), 255);
  EXPECT_NEAR(halfRed.alphaF(), 0.5, 1e-3);
  // Only "0.500" is compared for alpha, because QColor keeps it in 16 bits and 0.5 comes back as
  // about 0.500008.
  EXPECT_TRUE(RGBColorToString(halfRed).startsWith(QStringLiteral("1.000000;0.000000;0.000000;0.500"))) << qPrintable(RGBColorToString(halfRed));
  EXPECT_EQ(ImportRgbDictionary(exportRgbDictionary(QColor(10, 20, 30))), QColor(10, 20, 30));
  // Missing entries count as 0, alpha too, so red alone is fully transparent.
  EXPECT_EQ(ImportRgbDictionary({{QStringLiteral("red"), 1.0}}), QColor(255, 0, 0, 0));
  EXPECT_NEAR(SwitchAlpha(QColor(10, 20, 30), 0.25).alphaF(), 0.25, 1e-3);
  const KPath p = RoundedRectPathWithWidth(15, 3, QRectF(0, 0, 100, 20));
  EXPECT_DOUBLE_EQ(p.lineWidth(), 3);
  EXPECT_EQ(p.describe(), QStringLiteral("corners(0,0,100,20,10,15)"));
}

// ---- golden sheets

QImage sheet(QSizeF size, double ratio, const std::function<void(KCanvas&)>& draw) {
  QImage img((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  img.fill(KColor::white());
  QPainterCanvas c(img);
  draw(c);
  return img;
}

// A checkerboard under each swatch shows its opacity.
void swatch(KCanvas& c, const QRectF& r, const QColor& color) {
  for (int i = 0; i * 6 < r.width(); ++i)
    for (int j = 0; j * 6 < r.height(); ++j) {
      c.setFillColor((i + j) % 2 ? KColor::deviceWhite(0.8f, 1) : KColor::white());
      // Squares at the right and bottom edge are cut to the swatch: a width of 8 gives columns of
      // 6 and 2, so the board never spills onto a neighbour.
      c.fillRect(QRectF(r.x() + i * 6, r.y() + j * 6, std::min(6.0, r.width() - i * 6), std::min(6.0, r.height() - j * 6)));
    }
  // Laid over the board last; an opaque colour hides it completely.
  c.setFillColor(color);
  c.fillRect(r);
}

void colourSheet(KCanvas& c, const Colors& colors) {
  const auto named = colors.named();
  for (int i = 0; i < named.size(); ++i) {
    // Fills row by row in three columns: entry 7 lands in column 1, row 2, at x = 200, y = 48.
    const double x = (i % 3) * 200, y = (i / 3) * 22 + 4;
    swatch(c, QRectF(x + 4, y, 30, 18), named[i].second);
    KTextCell label(named[i].first, KFont::system(11), KColor::black());
    c.drawText(label, QRectF(x + 38, y + 3, 160, 16));
  }
}

TEST(ColourSheets, EveryNamedColourInTheOpaqueAndTranslucentTables) {
  // The 58 colours in three columns need 20 rows of 22. More than 60 would run off the sheet, so
  // the 20 has to grow with the table.
  const QSizeF size(600, 20 * 22 + 8);
  for (bool translucent : {false, true}) {
    const Colors colors(translucent);
    const QString base = translucent ? QStringLiteral("colour_sheet_translucent") : QStringLiteral("colour_sheet");
    for (double ratio : {1.0, 2.0}) {
      const QString path = QStringLiteral("tests/data/golden/ui/%1%2.png").arg(base, ratio == 2 ? "@2x" : "");
      testing::expectGolden(sheet(size, ratio, [&](KCanvas& c) { colourSheet(c, colors); }), path);
    }
  }
}

TEST(ColourSheets, TheTwentyPalettes) {
  ThemeColorController controller;
  // Room for the 200 wide label and the longest palette, 67 swatches at a step of 9: 811 by 328 in
  // all. A longer palette would be cut off at the right.
  const QSizeF size(200 + 67 * 9 + 8, 20 * 16 + 8);
  auto draw = [&](KCanvas& c) {
    for (int i = 0; i < controller.palettes().size(); ++i) {
      const ColorModel& p = *controller.palettes()[i];
      const double y = i * 16 + 4;
      KTextCell label(QStringLiteral("%1 %2").arg(p.enumValuex).arg(p.name), KFont::system(10), KColor::black());
      c.drawText(label, QRectF(4, y + 1, 192, 14));
      // Swatches 8 wide at a step of 9 leave a white gap of 1 between neighbours.
      for (int k = 0; k < p.colors.size(); ++k) swatch(c, QRectF(200 + k * 9, y, 8, 14), p.colors[k]);
    }
  };
  testing::expectGolden(sheet(size, 1, draw), QStringLiteral("tests/data/golden/ui/palettes.png"));
  testing::expectGolden(sheet(size, 2, draw), QStringLiteral("tests/data/golden/ui/palettes@2x.png"));
}

}  // namespace
}  // namespace skylark
