// Colours: the colour table's constants turned into sRGB, hue wrapping and component clamping,
// greys, CMYK and the log form.
#include <gtest/gtest.h>

#include "platform/ui/KColor.h"

using namespace skylark;

namespace {

// Builds colours from hue, saturation, brightness and alpha and checks the components that come
// out. One test walks a table of expected red, green and blue values with a small tolerance. The
// wrapping and clamping tests mostly compare two calls that must give the same colour, one with
// values out of range and one with the values they should be reduced to. The rest cover greys,
// CMYK, system colours and the text form used in logs.
struct Constant {
  const char* name;
  float degrees, s, b, a;
  double red, green, blue;  // worked out from the hexcone formula
};

// For subjectColor the largest component is the brightness, 0.35, and the smallest is 0.35 * (1 -
// 0.12) = 0.308. Hue 210 lies halfway between cyan at 180 and blue at 240, so green is midway
// between the two, 0.329.
const Constant kConstants[] = {
    {"subjectColor", 210, 0.12f, 0.35f, 1.f, 0.3080, 0.3290, 0.3500},
    {"excerptColor", 210, 0.05f, 0.55f, 1.f, 0.5225, 0.5363, 0.5500},
    {"dateColor", 211, 0.05f, 0.70f, 1.f, 0.6650, 0.6819, 0.7000},
    {"darkGray", 210, 0.f, 0.63f, 1.f, 0.6300, 0.6300, 0.6300},
    {"folderText", 211, 0.04f, 0.90f, 1.f, 0.8640, 0.8814, 0.9000},
    {"foldertest", 211, 0.09f, 0.50f, 0.80f, 0.4550, 0.4768, 0.5000},
    {"tintColorActive", 210, 1.f, 1.f, 1.f, 0.0000, 0.5000, 1.0000},
    {"highlight", 210, 0.80f, 1.f, 1.f, 0.2000, 0.6000, 1.0000},
    {"error", 12, 0.79f, 0.93f, 1.f, 0.9300, 0.3422, 0.1953},
    {"pending", 41, 1.f, 1.f, 1.f, 1.0000, 0.6833, 0.0000},
    {"done", 137, 1.f, 0.80f, 1.f, 0.0000, 0.8000, 0.2267},
    {"localdraft", 14, 0.83f, 0.95f, 1.f, 0.9500, 0.3455, 0.1615},
    {"postHigh", 340, 1.f, 1.f, 0.12f, 1.0000, 0.0000, 0.3333},
    {"wotGreen", 131, 0.80f, 0.70f, 1.f, 0.1400, 0.7000, 0.2427},
    {"baseColor", 210, 1.f, 0.19f, 1.f, 0.0000, 0.0950, 0.1900},  // vibrancy off, saturation 1
    {"clear", 0, 0.f, 0.84f, 1.f, 0.8400, 0.8400, 0.8400},
};

}  // namespace

TEST(KColor, ColourTableConstants) {
  for (const auto& c : kConstants) {
    SCOPED_TRACE(c.name);
    const QColor q = KColor::hsbDegrees(c.degrees, c.s, c.b, c.a);
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q, q.toRgb());  // already in the RGB model: the conversion changes nothing
    // The tolerance covers the four-digit rounding of the table and the 16-bit components QColor
    // stores.
    EXPECT_NEAR(q.redF(), c.red, 0.0005);
    EXPECT_NEAR(q.greenF(), c.green, 0.0005);
    EXPECT_NEAR(q.blueF(), c.blue, 0.0005);
    EXPECT_NEAR(q.alphaF(), c.a, 0.0005);
    // The calibrated and the plain form must agree exactly, so callers can use either for the same
    // table entry.
    EXPECT_EQ(KColor::calibratedHsbDegrees(c.degrees, c.s, c.b, c.a), q);
  }
}

TEST(KColor, NegativeAndLargeHuesWrap) {
  // A palette hue below 0 is the same colour one turn up; never an invalid colour.
  for (float h : {-0.25f, -1.25f, -1e-9f}) {
    SCOPED_TRACE(h);
    const QColor q = KColor::deviceHSB(h, 1, 1, 1);
    ASSERT_TRUE(q.isValid());
    // Taking away the floor gives 0.75 for both -0.25 and -1.25. For -1e-9 the exact result is
    // just under 1, which a float rounds to 1, so the next line turns that into 0.
    const float wrapped = h - std::floor(h);
    EXPECT_EQ(q, KColor::deviceHSB(wrapped >= 1 ? 0 : wrapped, 1, 1, 1));
  }
  EXPECT_EQ(KColor::deviceHSB(1.25f, 1, 1, 1), KColor::deviceHSB(0.25f, 1, 1, 1));
  EXPECT_EQ(KColor::deviceHSB(1.f, 1, 1, 1), KColor::deviceHSB(0.f, 1, 1, 1));
  EXPECT_EQ(KColor::hsbDegrees(-30, 1, 1, 1), KColor::hsbDegrees(330, 1, 1, 1));
}

TEST(KColor, ComponentsAreClamped) {
  // The colour table's other baseColor form has saturation 1.25: it is the same as 1.
  EXPECT_EQ(KColor::hsbDegrees(210, 1.25f, 0.19f, 1), KColor::hsbDegrees(210, 1, 0.19f, 1));
  // Saturation -1 becomes 0, and brightness 2 and alpha 3 become 1, which gives opaque white.
  const QColor q = KColor::deviceHSB(0.5f, -1, 2, 3);
  ASSERT_TRUE(q.isValid());
  EXPECT_EQ(q, KColor::deviceHSB(0.5f, 0, 1, 1));
  // Comparisons with a NaN are false, so it can slip through a plain range check. The result must
  // still be a valid colour, whichever one it is.
  EXPECT_TRUE(KColor::deviceHSB(std::nanf(""), 1, 1, 1).isValid());
  EXPECT_EQ(KColor::deviceRGB(2, -1, 0.5f, 1), QColor::fromRgbF(1, 0, 0.5f, 1));
}

TEST(KColor, GreysCmykAndSystemColours) {
  EXPECT_EQ(KColor::deviceWhite(0.5f, 1), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1));
  EXPECT_EQ(KColor::calibratedWhite(0.25f, 0.5f), QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.5f));
  // Each component is (1 - ink) * (1 - black): red is 1 * 0.5 = 0.5, and green is 0 * 0.5 = 0.
  const QColor cmyk = KColor::deviceCMYK(0, 1, 1, 0.5f, 1);  // dark red
  EXPECT_NEAR(cmyk.redF(), 0.5, 0.002);
  EXPECT_NEAR(cmyk.greenF(), 0, 0.002);
  EXPECT_EQ(cmyk, cmyk.toRgb());
  EXPECT_EQ(KColor::black(), QColor(0, 0, 0));
  EXPECT_EQ(KColor::clear().alpha(), 0);
  EXPECT_NEAR(KColor::lightGray().redF(), 2.0 / 3.0, 0.001);
  EXPECT_TRUE(KColor::alternateSelectedControl().isValid());
  // The baseColor row in the table holds the values for this setting, so the two have to change
  // together.
  EXPECT_FALSE(kVibrancyAvailable);
}

TEST(KColor, LogForm) {
  EXPECT_EQ(KColor::describe(KColor::hsbDegrees(210, 0.12f, 0.35f, 1)), QStringLiteral("hsb(210,0.12,0.35,1)"));
  // White has no hue, for which QColor reports -1; the log form writes 0 instead.
  EXPECT_EQ(KColor::describe(KColor::white()), QStringLiteral("hsb(0,0,1,1)"));
}
