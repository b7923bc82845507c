// The three-pane split's rules as pure functions: widths, limits, the reading pane's show and
// hide, drags that collapse the folder column, and the fit into a window that kept its width.
#include "ui/main/TolmSplitLayout.h"

#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.h"
#include "ui/main/TolmSplit.h"

#include <QTemporaryDir>

using namespace skylark;

namespace {

constexpr double kBar = 78;  // the account bar: the split's x in the window
constexpr double kH = 700;

// The three frames all start at x 0, so the places a pass gives them have to come from the widths
// alone. The limits and preferences keep their defaults, with the folder column and the reading
// pane both shown.
SplitLayoutInput firstLaunch() {
  SplitLayoutInput in;
  in.splitX = kBar;
  in.splitWidth = 210 + 1 + 360 + 1 + 700;
  in.splitHeight = kH;
  in.frames = {QRectF(0, 0, 210, kH), QRectF(0, 0, 360, kH), QRectF(0, 0, 700, kH)};
  return in;
}

double right(const QRectF& r) { return r.x() + r.width(); }

}  // namespace

TEST(TolmSplitLayout, FirstLaunchLaysOut210By360By700) {
  QTemporaryDir dir;
  UserDefaults defaults(dir.path() + QStringLiteral("/d.ini"));
  // Nothing has been written to d.ini, so these are the fallback widths.
  EXPECT_EQ(TolmSplit::LoadSplit(defaults), (QList<float>{210, 360, 700}));

  // A divider one point wide follows the folder column and the list: 0 + 210 + 1 puts the list at
  // 211, and 211 + 360 + 1 puts the reading pane at 572.
  const SplitLayoutResult r = SplitLayoutPass(firstLaunch());
  EXPECT_EQ(r.frames.folder, QRectF(0, 0, 210, kH));
  EXPECT_EQ(r.frames.list, QRectF(211, 0, 360, kH));
  EXPECT_EQ(r.frames.body, QRectF(572, 0, 700, kH));
  // The total is the window's width, not the split's, so the account bar counts too: 78 + 1272 =
  // 1350.
  EXPECT_EQ(r.totalWidth, kBar + 1272);
  // Empty means there is no preference to write: the folder column is open and the preference
  // already says so.
  EXPECT_FALSE(r.saveUseFolder.has_value());
}

TEST(TolmSplitLayout, WindowMinimumSizeIsTheShownMinimumsAndTwoDividers) {
  struct Case {
    const char* name;
    bool useFolder, useBody, fullWidth;
    // The folder column counts at 210 here, although its divider may be dragged down to 160.
    // Hiding the reading pane takes its divider away as well, while a hidden folder column leaves
    // its divider: 78 + 0 + 1 + 300 + 1 + 400 = 780.
    double minWidth;
  } cases[] = {
      {"all shown", true, true, false, kBar + 210 + 1 + 300 + 1 + 400},
      {"full-width reading pane", true, true, true, kBar + 210 + 1 + 300 + 1 + 760},
      {"reading pane hidden", true, false, false, kBar + 210 + 1 + 300},
      {"folder column hidden", false, true, false, kBar + 0 + 1 + 300 + 1 + 400},
  };
  for (const Case& c : cases) {
    SplitLayoutInput in = firstLaunch();
    in.prefs = {c.useFolder, c.useBody, c.fullWidth};
    if (!c.useFolder) {
      // The limits and the collapsed flag must agree with the preference. With the flag left
      // false, the pass would take the column for one just dragged open and ask to turn the
      // preference on.
      in.limits.min0 = in.limits.max0 = 0;
      in.folderCollapsed = true;
    }
    const SplitLayoutResult r = SplitLayoutPass(in);
    EXPECT_EQ(r.windowMinSize, QSizeF(c.minWidth, 500)) << c.name;
  }
  SplitLayoutInput old = firstLaunch();
  old.osVersion = 2;
  old.splitHeight = 640;
  EXPECT_EQ(SplitLayoutPass(old).windowMinSize.height(), 640) << "older systems keep the split's height";
}

TEST(TolmSplitLayout, ReadingPaneHiddenAndShownTwiceChangesTheWindowOnce) {
  BodyResizeInput in;
  in.splitX = kBar;
  in.splitHeight = kH;
  in.frames = {QRectF(0, 0, 210, kH), QRectF(211, 0, 360, kH), QRectF(572, 0, 700, kH)};
  in.prefs.useBody = false;
  // This flag says whether the reading pane was there last time. A resize happens only when it
  // differs from the preference, which is what makes a repeated notification harmless.
  in.bodyPastPresent = true;
  const BodyResizeResult hidden = SplitBodyResize(in);
  ASSERT_TRUE(hidden.acted);
  EXPECT_TRUE(hidden.saveBodyPosition);
  // The window was 1350 wide and becomes 649: 700 for the pane and 1 for its divider.
  EXPECT_EQ(hidden.windowWidth, kBar + 210 + 1 + 360) << "narrower by the divider and the reading pane";
  EXPECT_EQ(hidden.limits.min2, 0);
  EXPECT_EQ(hidden.limits.max2, 0);
  // The caller has to carry the flag over from the result; with the old value the second call
  // would narrow the window again.
  in.bodyPastPresent = hidden.bodyPastPresent;
  EXPECT_FALSE(SplitBodyResize(in).acted) << "the same notification again";

  in.prefs.useBody = true;
  // The hidden pane has no width of its own left, so the width it returns with must come from the
  // stored frame.
  in.frames.body.setWidth(0);
  struct Shown {
    double stored;
    bool fullWidth;
    // The stored width, raised to the minimum where it falls short: 200 becomes 400, or 760 at
    // full width, and a stored 0 also becomes 400.
    double width;
  } shown[] = {{700, false, 700}, {200, false, 400}, {200, true, 760}, {0, false, 400}};
  for (const Shown& s : shown) {
    in.storedBody = QRectF(572, 0, s.stored, kH);
    in.prefs.fullWidth = s.fullWidth;
    const BodyResizeResult r = SplitBodyResize(in);
    ASSERT_TRUE(r.acted);
    EXPECT_EQ(r.windowWidth, kBar + 210 + 1 + 360 + 1 + s.width) << "stored " << s.stored;
    EXPECT_EQ(r.limits.max2, 5000);
    // A copy, so that the next row of the table starts again from the hidden pane.
    BodyResizeInput again = in;
    again.bodyPastPresent = r.bodyPastPresent;
    EXPECT_FALSE(SplitBodyResize(again).acted);
  }
}

TEST(TolmSplitLayout, CollapsingByDragTurnsTheFolderColumnOffAndOpeningTurnsItOn) {
  SplitLayoutInput in = firstLaunch();
  in.folderCollapsed = true;  // dragged shut
  in.frames.folder.setWidth(0);
  // A collapsed column with the preference still on is read as a drag, and the pass answers with
  // the preference to save. The list then starts at 1, after a folder of width 0 and its divider.
  SplitLayoutResult r = SplitLayoutPass(in);
  ASSERT_TRUE(r.saveUseFolder.has_value());
  EXPECT_FALSE(*r.saveUseFolder);
  EXPECT_EQ(r.limits.min0, 0);
  EXPECT_EQ(r.limits.max0, 0);
  EXPECT_EQ(r.frames.folder.width(), 0);
  EXPECT_EQ(r.frames.list.x(), 1);

  in.prefs.useFolder = false;
  // The zero limits are carried over as the caller would do; the pass has to lift them to 160 and
  // 400 itself when the column opens.
  in.limits = r.limits;
  in.folderCollapsed = false;  // dragged open
  r = SplitLayoutPass(in);
  ASSERT_TRUE(r.saveUseFolder.has_value());
  EXPECT_TRUE(*r.saveUseFolder);
  EXPECT_EQ(r.frames.folder.width(), 160) << "the column returns at its minimum";
  EXPECT_EQ(r.limits.min0, 160);
  EXPECT_EQ(r.limits.max0, 400);
}

TEST(TolmSplitLayout, DividerLimits) {
  SplitLimits lim;
  EXPECT_EQ(SplitConstrainMax(5000, 1, lim), 1000) << "divider 1 stops 1,000 from the split's left edge";
  // The first argument is the left edge of the pane before the divider: 211 + 300 = 511.
  EXPECT_EQ(SplitConstrainMin(211, 1, lim), 511) << "the list stops at 300";
  EXPECT_EQ(SplitConstrainMin(0, 0, lim), 160);
  EXPECT_EQ(SplitConstrainMax(900, 0, lim), 400);
  // Divider 2 has no limit of its own, so the proposed position comes back unchanged.
  EXPECT_EQ(SplitConstrainMin(7, 2, lim), 7);
  // Zero limits are the hidden folder column: both answers become 0, even for a proposed 900.
  lim.min0 = lim.max0 = 0;
  EXPECT_EQ(SplitConstrainMin(0, 0, lim), 0);
  EXPECT_EQ(SplitConstrainMax(900, 0, lim), 0);

  // The pass holds the list within 300..1000 whatever frame it finds.
  for (double asked : {100.0, 1400.0}) {
    SplitLayoutInput in = firstLaunch();
    in.frames.list.setWidth(asked);
    // Here 1000 bounds the list's own width, unlike the divider's limit above, which is measured
    // from the split's left edge.
    EXPECT_EQ(SplitLayoutPass(in).frames.list.width(), asked < 300 ? 300 : 1000);
  }
}

TEST(TolmSplitLayout, TheListGrowsIntoTheWindowAndGivesWayWhenTheWindowShrinks) {
  // The list widened with the reading pane at its minimum: the window widens instead.
  SplitLayoutInput grow = firstLaunch();
  grow.splitWidth = 210 + 1 + 360 + 1 + 400;
  // These two hold the panes as they stood before the change: a list of 360 and a reading pane of
  // 400. The list's new frame is 100 wider than that.
  grow.secondRectX = QRectF(211, 0, 360, kH);
  grow.thirdRectX = QRectF(572, 0, 400, kH);
  grow.frames.list.setWidth(460);
  SplitLayoutResult r = SplitLayoutPass(grow);
  // The incoming reading pane frame is still 700 wide. Only 972 - 210 - 1 - 460 - 1 = 300 is left
  // for it, so it gets its minimum and the window is asked to grow by 100.
  EXPECT_EQ(r.frames.body.width(), 400);
  EXPECT_EQ(r.totalWidth, kBar + 210 + 1 + 460 + 1 + 400);

  // The window narrowed by 50 with the reading pane at its minimum: the list gives way.
  SplitLayoutInput shrink = grow;
  // The list matches its earlier frame again, so only the split's width has changed: 922 - 210 - 1
  // - 1 - 400 leaves 310 for the list.
  shrink.frames.list.setWidth(360);
  shrink.splitWidth -= 50;
  r = SplitLayoutPass(shrink);
  EXPECT_EQ(r.frames.body.width(), 400);
  EXPECT_EQ(r.frames.list.width(), 310);
  EXPECT_EQ(right(r.frames.body), shrink.splitWidth);
}

TEST(TolmSplitLayout, PanesFitTheWidthTheWindowKept) {
  // The wanted panes end at 672 + 400 = 1072. Whatever the width, 210 for the folder column and 2
  // for the dividers are taken first, so a width of 800 leaves 588: 300 for the list and 288 for
  // the reading pane.
  const SplitFrames wanted{QRectF(0, 0, 210, kH), QRectF(211, 0, 460, kH), QRectF(672, 0, 400, kH)};
  struct Case {
    double splitWidth;
    double list, body;
  } cases[] = {
      {1072, 460, 400},  // granted
      {1000, 388, 400},  // the list gives way first
      {800, 300, 288},   // down to 300, then the reading pane
      {500, 288, 0},     // then the list below its minimum
      {1200, 460, 528},  // a wider window: the reading pane takes the rest
  };
  for (const Case& c : cases) {
    const SplitFrames f = FitPanesToWidth(wanted, c.splitWidth, true, 1, 300);
    EXPECT_EQ(f.list.width(), c.list) << c.splitWidth;
    EXPECT_EQ(f.body.width(), c.body) << c.splitWidth;
    // The divider keeps its point even when the reading pane has shrunk to 0: at 500 the list ends
    // at 499 and the pane sits at 500.
    EXPECT_EQ(f.body.x(), right(f.list) + 1) << c.splitWidth;
    EXPECT_LE(right(f.body), c.splitWidth) << c.splitWidth;
  }
  // No second divider is set aside either: the list gets 600 - 211 = 389.
  const SplitFrames noBody = FitPanesToWidth(wanted, 600, false, 1, 300);
  EXPECT_EQ(right(noBody.list), 600) << "without a reading pane the list alone gives way";
}
