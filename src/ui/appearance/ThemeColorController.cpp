// The palettes as data: each palette's colours as hue, saturation and brightness triples, read by
// one loop; the three "Wide" palettes that share a template add their hue shift to it.
#include "ui/appearance/ThemeColorController.h"

#include <array>
#include <span>

#include "platform/ui/KColor.h"

namespace skylark {

namespace {

using HSB = std::array<float, 3>;

// The order of the entries is part of the data, because colorForFolder gives folder j the entry j
// mod 67 and inserting a triple recolours the folders after it. Folder 70, for example, takes
// entry 3, {.40, .54, .60}. Each triple is hue, saturation and brightness as fractions from 0 to
// 1, so a hue of .50 is halfway round the colour circle.
const HSB kClassic[] = {
    {.55f, .99f, .68f}, {.55f, .70f, .72f}, {.54f, .55f, .76f}, {.40f, .54f, .60f}, {.16f, .54f, .60f},
    {.13f, .65f, .96f}, {.08f, .85f, .96f}, {.04f, .71f, .94f}, {.98f, .82f, .79f}, {.96f, .65f, .81f},
    {.99f, .35f, .80f}, {.90f, .36f, .80f}, {.85f, .34f, .80f}, {.80f, .30f, .75f}, {.75f, .30f, .70f},
    {.70f, .30f, .70f}, {.65f, .35f, .70f}, {.60f, .40f, .70f}, {.59f, .40f, .46f}, {.54f, .41f, .46f},
    {.50f, .42f, .46f}, {.45f, .43f, .46f}, {.40f, .44f, .46f}, {.35f, .50f, .46f}, {.30f, .55f, .46f},
    {.25f, .60f, .46f}, {.20f, .65f, .46f}, {.15f, .70f, .46f}, {.13f, .75f, .66f}, {.12f, .70f, .66f},
    {.11f, .70f, .66f}, {.10f, .70f, .66f}, {.09f, .70f, .66f}, {.08f, .70f, .66f}, {.07f, .70f, .66f},
    {.06f, .70f, .66f}, {.05f, .70f, .70f}, {.04f, .70f, .70f}, {.02f, .70f, .70f}, {.01f, .70f, .70f},
    {.00f, .70f, .70f}, {.98f, .72f, .79f}, {.90f, .72f, .79f}, {.85f, .72f, .79f}, {.80f, .70f, .79f},
    {.75f, .65f, .79f}, {.70f, .60f, .79f}, {.65f, .55f, .79f}, {.59f, .49f, .46f}, {.59f, .49f, .46f},
    {.55f, .55f, .47f}, {.16f, .26f, .44f}, {.32f, .31f, .50f}, {.10f, .60f, .65f}, {.03f, .71f, .69f},
    {.99f, .66f, .72f}, {.99f, .50f, .50f}, {.05f, .60f, .57f}, {.10f, .60f, .57f}, {.15f, .60f, .57f},
    {.20f, .60f, .57f}, {.25f, .60f, .57f}, {.30f, .60f, .57f}, {.35f, .60f, .57f}, {.40f, .60f, .57f},
    {.45f, .65f, .59f}, {.50f, .80f, .62f},
};
const HSB kGreen[] = {
    {.14f, .21f, .90f}, {.14f, .31f, .80f}, {.18f, .42f, .60f}, {.20f, .42f, .60f}, {.22f, .42f, .60f},
    {.24f, .42f, .60f}, {.26f, .42f, .55f}, {.28f, .42f, .55f}, {.30f, .42f, .50f}, {.32f, .42f, .50f},
    {.36f, .42f, .45f}, {.40f, .42f, .45f}, {.42f, .53f, .40f}, {.46f, .53f, .37f}, {.48f, .53f, .35f},
    {.50f, .53f, .30f}, {.52f, .53f, .35f}, {.55f, .65f, .30f}, {.45f, .55f, .40f}, {.35f, .45f, .70f},
    {.25f, .35f, .90f},
};
// The template of "Wide - Oak", "Wide - Autumn" and "Wide - Pink".
const HSB kWideTemplate[] = {
    {.95f, .85f, .99f}, {.95f, .75f, .99f}, {.95f, .75f, .99f}, {.95f, .65f, .99f}, {.95f, .60f, .99f},
    {.95f, .55f, .99f}, {.95f, .50f, .99f}, {.95f, .45f, .99f}, {.95f, .40f, .99f}, {.95f, .35f, .95f},
    {.95f, .30f, .85f}, {.95f, .25f, .80f}, {.95f, .20f, .75f}, {.95f, .15f, .70f}, {.70f, .20f, .75f},
    {.70f, .25f, .80f}, {.70f, .30f, .85f}, {.70f, .35f, .95f}, {.70f, .40f, .99f}, {.70f, .45f, .99f},
    {.70f, .50f, .99f}, {.70f, .55f, .99f}, {.70f, .60f, .99f}, {.70f, .65f, .99f}, {.70f, .75f, .99f},
    {.75f, .75f, .99f}, {.80f, .75f, .99f}, {.85f, .75f, .99f}, {.90f, .75f, .99f},
};
// Read in the calibrated space, unlike the other "Wide" rows, so equal triples here and in
// kClassic go through different colour constructors.
const HSB kNeon[] = {
    {.58f, 1.0f, 1.0f}, {.60f, .80f, 1.0f}, {.65f, .70f, 1.0f}, {.70f, .60f, 1.0f}, {.72f, .55f, .65f},
    {.75f, .60f, .70f}, {.80f, .65f, .75f}, {.85f, .70f, .80f}, {.90f, .75f, .85f}, {.95f, .80f, .90f},
    {.95f, .85f, .90f}, {.95f, .90f, .95f}, {.98f, .94f, .98f}, {.80f, .90f, .98f}, {.85f, .90f, .98f},
    {.80f, .90f, .98f}, {.75f, .90f, .98f}, {.70f, .90f, .98f}, {.65f, .90f, .98f}, {.60f, .90f, .98f},
};
// Runs out and back: entries 6 to 9 mirror entries 4 to 1. Entry 0 is not repeated at the end
// because folder 10 wraps to it, so the cycle closes without a doubled colour.
const HSB kBlue[] = {
    {.65f, .77f, .59f}, {.57f, .81f, .73f}, {.52f, .73f, .77f}, {.46f, .40f, .80f}, {.27f, .24f, .92f},
    {.17f, .21f, 1.0f}, {.27f, .24f, .92f}, {.46f, .40f, .80f}, {.52f, .73f, .77f}, {.57f, .81f, .73f},
};
// Closes on itself in the same way: entries 7 to 11 mirror 5 to 1 around the turning point at
// entry 6, and folder 12 starts again at entry 0.
const HSB kHeatMap[] = {
    {.97f, .96f, .71f}, {.01f, .93f, .91f}, {.04f, .88f, 1.0f}, {.08f, .80f, 1.0f}, {.10f, .74f, 1.0f},
    {.12f, .56f, 1.0f}, {.17f, .31f, 1.0f}, {.12f, .56f, 1.0f}, {.10f, .74f, 1.0f}, {.08f, .80f, 1.0f},
    {.04f, .88f, 1.0f}, {.01f, .93f, .91f},
};
const HSB kWarm[] = {
    {.14f, 1.0f, 1.0f}, {.08f, 1.0f, 1.0f}, {.06f, 1.0f, 1.0f}, {.02f, .94f, 1.0f}, {.01f, 1.0f, .79f},
    {.90f, .99f, 1.0f}, {.83f, 1.0f, 1.0f}, {.95f, .56f, .34f}, {.04f, .59f, .62f}, {.05f, .78f, .50f},
    {.10f, .88f, .97f}, {.05f, 1.0f, .99f}, {.01f, .99f, .82f}, {.04f, .74f, .91f},
};
const HSB kSpring[] = {
    {.14f, 1.0f, 1.0f}, {.33f, 1.0f, .51f}, {.30f, .85f, .77f}, {.21f, .83f, .96f}, {.48f, .60f, .49f},
    {.46f, .84f, .76f}, {.37f, .50f, 1.0f}, {.59f, .86f, .74f}, {.56f, .56f, .99f}, {.77f, .66f, 1.0f},
    {.79f, .93f, .70f}, {.95f, .59f, .96f}, {.96f, .32f, 1.0f}, {.02f, .91f, .79f}, {.06f, 1.0f, .99f},
    {.09f, .86f, 1.0f}, {.13f, .55f, 1.0f},
};
// Entries 7 and 8 are equal, so the eighth and ninth folders share a colour. Dropping one would
// shift the last colour and shorten the cycle from 10 to 9.
const HSB kSkylarker[] = {
    {.99f, .85f, .71f}, {.03f, .66f, .85f}, {.05f, .48f, .97f}, {.07f, .42f, 1.0f}, {.56f, .43f, .94f},
    {.56f, .36f, .87f}, {.56f, .70f, .77f}, {.58f, .86f, .68f}, {.58f, .86f, .68f}, {.59f, 1.0f, .38f},
};
const HSB kPastel[] = {
    {.62f, .67f, .94f}, {.62f, .36f, 1.0f}, {.51f, .75f, .86f}, {.44f, .50f, .91f}, {.32f, .63f, .72f},
    {.13f, .68f, .99f}, {.02f, .52f, 1.0f}, {.01f, .86f, .88f}, {.76f, .33f, 1.0f},
};
const HSB kPink[] = {
    {.84f, 1.0f, .49f}, {.89f, .88f, .78f}, {.94f, .59f, .98f}, {.96f, .37f, .99f}, {.02f, .25f, 1.0f},
    {.05f, .11f, 1.0f},
};
// The solid palettes hold one colour, and j mod 1 is 0, so every folder gets it. Their hues are
// degrees divided by 360 in floating point; integer operands would give 0.
const HSB kSolidRed[] = {{354.f / 360.f, .87f, .93f}};
const HSB kSolidBlue[] = {{212.f / 360.f, .66f, .75f}};
const HSB kSolidPurple[] = {{313.f / 360.f, .49f, .92f}};
const HSB kSolidOrange[] = {{25.f / 360.f, .85f, .95f}};
const HSB kSolidGreen[] = {{155.f / 360.f, .85f, .95f}};

// Chooses the colour constructor in Load. A custom row uses neither: it takes the one default
// custom colour, and its span, alpha and hue shift are not read.
enum class Space { device, calibrated, custom };

// The span only points at a table above and owns nothing, which holds because those arrays live as
// long as the program. hueShift is in whole turns of the circle, so -0.75 turns the hue back by
// 270 degrees.
struct PaletteRow {
  qint64 code;
  const char* name;
  Space space;
  std::span<const HSB> colors;
  float alpha;
  double hueShift;
};

// Row order is the order of palettes(), independent of the codes. The codes are distinct, so a
// lookup has at most one match; a duplicate would hide the later row from GetColorTheme. Codes 9
// and 14 must agree with kCustomPalette and kProfilePicturePalette in the header.
const PaletteRow kPalettes[] = {
    {1, "Wide - Classic", Space::device, kClassic, 1, 0},
    {3, "Wide - Green", Space::device, kGreen, 1, 0},
    {4, "Wide - Oak", Space::device, kWideTemplate, 1, -0.90},
    {6, "Wide - Autumn", Space::device, kWideTemplate, 1, -0.75},
    {7, "Wide - Pink", Space::device, kWideTemplate, 1, 0},
    {8, "Wide - Neon", Space::calibrated, kNeon, 1, 0},
    {2, "Medium - Blue", Space::calibrated, kBlue, 1, 0},
    {15, "Medium - Heat Map ", Space::calibrated, kHeatMap, 1, 0},
    {19, "Medium - Warm Palette ", Space::calibrated, kWarm, 1, 0},
    {20, "Medium - spring ", Space::calibrated, kSpring, 1, 0},
    {18, "Short - Skylarker ", Space::calibrated, kSkylarker, 1, 0},
    {17, "Short - Pastel ", Space::calibrated, kPastel, 1, 0},
    {16, "Short - Pink ", Space::calibrated, kPink, 1, 0},
    {5, "Solid Red", Space::device, kSolidRed, 0.8f, 0},
    {10, "Solid Blue", Space::device, kSolidBlue, 0.8f, 0},
    {11, "Solid Purple", Space::device, kSolidPurple, 0.8f, 0},
    {12, "Solid Orange", Space::device, kSolidOrange, 0.8f, 0},
    {13, "Solid Green", Space::device, kSolidGreen, 0.8f, 0},
    {9, "Custom Label Color", Space::custom, {}, 1, 0},
    {14, "Account Profile Icon Color", Space::custom, {}, 1, 0},
};

}  // namespace

// Load writes customColor_ while palettes_ is being initialised. This relies on customColor_ being
// declared first in the class: in the other order its default constructor would run after Load and
// wipe the colour. selected_ starts null.
ThemeColorController::ThemeColorController() : palettes_(Load(&customColor_)) {}

// Static, so the list can be had without a controller. The pointer is an optional second result:
// with null the custom colour is still built and put into palettes 9 and 14, just not reported.
QList<std::shared_ptr<const ColorModel>> ThemeColorController::Load(QColor* customColor) {
  const QColor custom = KColor::deviceHSB(210.f / 360.f, 0.10f, 0.50f, 1);
  if (customColor) *customColor = custom;
  QList<std::shared_ptr<const ColorModel>> list;
  for (const PaletteRow& row : kPalettes) {
    // The model is filled through a mutable pointer and then stored as pointer to const, so copies
    // of the list share one model that their holders cannot alter.
    auto model = std::make_shared<ColorModel>();
    model->name = QString::fromLatin1(row.name);
    model->enumValuex = row.code;
    if (row.space == Space::custom) {
      model->colors << custom;
    } else {
      // Hues shifted below 0 are wrapped by the colour constructor into the circle: -0.2 is 0.8.
      for (const HSB& c : row.colors) {
        // The sum is made in double and rounded to float once, so a shift of 0 returns the table's
        // hue exactly. For "Wide - Autumn", .95 becomes .20 and .70 becomes -.05, which wraps to
        // .95.
        const float hue = float(row.hueShift + double(c[0]));
        model->colors << (row.space == Space::device ? KColor::deviceHSB(hue, c[1], c[2], row.alpha)
                                                     : KColor::calibratedHSB(hue, c[1], c[2], row.alpha));
      }
    }
    list << model;
  }
  return list;
}

// The returned pointer shares ownership, so a palette stays usable after the controller is gone.
std::shared_ptr<const ColorModel> ThemeColorController::GetColorTheme(qint64 code) const {
  for (const auto& p : palettes_)
    if (p->enumValuex == code) return p;
  return nullptr;
}

// GetColorTheme answers null for an unknown code, and the test keeps that null from replacing an
// earlier selection.
void ThemeColorController::SelectColorTheme(qint64 code) {
  if (auto p = GetColorTheme(code)) selected_ = p;
}

QColor ThemeColorController::colorForFolder(const ColorModel& palette, qint64 j) {
  // An empty palette gives an invalid QColor, and returning here also keeps the modulo below from
  // dividing by zero.
  if (palette.colors.isEmpty()) return {};
  const qint64 n = palette.colors.size();
  // In C++ the remainder takes the sign of j, so n is added and the remainder taken again to land
  // in 0 to n - 1. With n = 21, j = 25 gives 4, and j = -1 gives -1, then 20, the last colour. The
  // cast to int comes last, when the value is already a valid index.
  return palette.colors[int(((j % n) + n) % n)];
}

}  // namespace skylark
