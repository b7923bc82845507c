// The on/off image button and the small button variants.
#include <gtest/gtest.h>

#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KResponder.h"
#include "platform/ui/RecordingCanvas.h"
#include "ui/appearance/SmallButtons.h"
#include "ui/appearance/SwitchButton.h"

namespace skylark {
namespace {

// Exercises image buttons through their cells and recorded drawings, with clicks made from code.
// State decides which image a switch shows, and each switch resizes image handles of its own while
// the registry's images stay as they were. The small variants are checked for what they refuse,
// and the cell button for who draws its bezel.
TEST(SwitchButton, TogglesOnClickAndShowsTheAlternateWhileOn) {
  const KImage plain = KImageRegistry::shared().imageNamed(QStringLiteral("read"));
  const KImage alt = KImageRegistry::shared().imageNamed(QStringLiteral("importantRound"));
  SwitchButton b(QRectF(0, 0, 20, 18), plain, alt);
  EXPECT_EQ(b.buttonType(), KButtonType::toggle);
  EXPECT_FALSE(b.isBordered());
  EXPECT_FALSE(b.acceptsFirstResponder());
  EXPECT_EQ(b.state(), kOffState);
  EXPECT_EQ(b.cell().imageToShow().name(), QStringLiteral("read"));
  b.performClick();
  EXPECT_EQ(b.state(), kOnState);
  EXPECT_EQ(b.cell().imageToShow().name(), QStringLiteral("importantRound"));
  b.performClick();
  EXPECT_EQ(b.state(), kOffState);
}

// Sizes belong to the button's handles: two buttons of different sizes from the same named
// images leave the shared images, and each other, alone.
TEST(SwitchButton, SizesItsOwnImageHandlesOnly) {
  const KImage plain = KImageRegistry::shared().imageNamed(QStringLiteral("read"));
  const KImage alt = KImageRegistry::shared().imageNamed(QStringLiteral("importantRound"));
  SwitchButton small(QRectF(0, 0, 12, 12), plain, alt);
  // Built from the same two handles after the small button, so a size of 12 by 12 leaking into
  // them would show here.
  SwitchButton large(QRectF(0, 0, 30, 24), plain, alt);
  EXPECT_EQ(small.image().size(), QSizeF(12, 12));
  EXPECT_EQ(small.alternateImage().size(), QSizeF(12, 12));
  // The image takes the button's full size, 30 by 24, without keeping its square proportions.
  EXPECT_EQ(large.image().size(), QSizeF(30, 24));
  // A fresh lookup after both buttons have resized theirs still gives the registry's own size.
  EXPECT_EQ(KImageRegistry::shared().imageNamed(QStringLiteral("read")).size(), QSizeF(10, 10));
}

TEST(SmallButtons, UnclickableIgnoresCodeClicksAndNoResponderRefusesFocus) {
  UnclickableButton u(QRectF(0, 0, 20, 20));
  int fired = 0;
  u.setActionBlock([&](KButton*) { ++fired; });
  u.performClick();
  EXPECT_EQ(fired, 0);
  NoResponderButtom n(QRectF(0, 0, 20, 20));
  EXPECT_FALSE(n.acceptsFirstResponder());
  // For contrast, a plain button takes focus once it is told to.
  KButton plain(QRectF(0, 0, 20, 20));
  plain.setAcceptsFirstResponder(true);
  EXPECT_TRUE(plain.acceptsFirstResponder());
}

TEST(SmallButtons, CellSubButtonHandsTheBezelToItsDelegateOrDrawsItsOwn) {
  CellSubButton b(QRectF(0, 0, 60, 22));
  b.setTitle(QStringLiteral("Go"));
  RecordingCanvas own;
  b.drawInto(own, b.bounds());
  ASSERT_FALSE(own.lines().isEmpty());
  EXPECT_TRUE(own.log().contains(QStringLiteral("grad=")));  // the platform's bezel

  std::vector<CustomButtonCell::Bezel> seen;
  // The number given here comes back as tagx with each bezel, so a shared delegate can tell its
  // buttons apart. The block holds a reference to seen, which must live as long as drawing goes
  // on.
  b.customCell().Assign([&](const CustomButtonCell::Bezel& bezel) { seen.push_back(bezel); }, 7);
  RecordingCanvas delegated;
  b.drawInto(delegated, b.bounds());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tagx, 7);
  EXPECT_EQ(seen[0].frame, QRectF(0, 0, 60, 22));
  EXPECT_EQ(seen[0].controlView, &b);
  // This delegate paints nothing, so no gradient appears at all. The title is still drawn, which
  // shows that the delegate replaces the bezel alone.
  EXPECT_FALSE(delegated.log().contains(QStringLiteral("grad=")));
  EXPECT_TRUE(delegated.log().contains(QStringLiteral("\"Go\"")));
  EXPECT_TRUE(b.isBordered());
}

}  // namespace
}  // namespace skylark
