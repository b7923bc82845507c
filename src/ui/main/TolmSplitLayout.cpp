// The three-pane split's rules.
#include "ui/main/TolmSplitLayout.h"

#include <algorithm>
#include <cmath>

namespace skylark {

namespace {

// std::clamp is undefined when the lower bound exceeds the upper, so the upper is raised to it:
// bounds of 760 and 400 give 760.
double clampWidth(double w, qint64 lo, qint64 hi) { return std::clamp(w, double(lo), double(std::max(lo, hi))); }

}  // namespace

qint64 MinBodySize(const SplitPrefs& prefs) {
  if (!prefs.useBody) return 0;
  return prefs.fullWidth ? 760 : 400;
}

QRectF NormalisedPaneFrame(const QRectF& r) {
  // Only the position is floored. Widths keep their fractions, so a pane 210.6 wide is not
  // shortened at each pass.
  const double x = std::floor(std::max(0.0, r.x()));
  const double y = std::floor(std::max(0.0, r.y()));
  return QRectF(x, y, std::max(0.0, r.width()), std::max(0.0, r.height()));
}

SplitLayoutResult SplitLayoutPass(const SplitLayoutInput& in) {
  SplitLayoutResult out;
  SplitLimits lim = in.limits;
  // Taken from the preferences at every pass, so switching full width moves the minimum between
  // 400 and 760 without a call to SplitBodyResize.
  lim.min2 = MinBodySize(in.prefs);
  const double d = in.divider, W = in.splitWidth, H = in.splitHeight;
  QRectF F = NormalisedPaneFrame(in.frames.folder);
  QRectF M = NormalisedPaneFrame(in.frames.list);
  QRectF B = NormalisedPaneFrame(in.frames.body);
  bool useFolder = in.prefs.useFolder;
  const bool useBody = in.prefs.useBody;

  if (in.hasFolder) {
    if (useFolder && in.folderCollapsed) {
      // The user dragged the column shut.
      lim.min0 = lim.max0 = 0;
      out.saveUseFolder = false;
      useFolder = false;
    } else if (!useFolder && !in.folderCollapsed) {
      // The user dragged it open.
      lim.min0 = SplitLimits::kMin0Static;
      lim.max0 = SplitLimits::kMax0Static;
      out.saveUseFolder = true;
      useFolder = true;
    }
    F.setHeight(H);
    F.moveLeft(0);
    // A shown column 450 wide becomes 400 and one 120 wide becomes 160; a column hidden by its
    // preference has limits of 0 and gets 0.
    F.setWidth(clampWidth(F.width(), lim.min0, lim.max0));
  }

  M.setHeight(H);
  M.moveLeft(F.x() + F.width() + d);
  M.setWidth(clampWidth(M.width(), lim.min1, lim.max1));

  if (!useBody) {
    // The minimum is 0 here, so the hidden pane is an empty strip at the right edge and the list
    // takes the rest, even past max1: with a split of 1300 and the list at 211 it gets 1089.
    B.setWidth(double(lim.min2));
    B.moveLeft(W - B.width());
    M.setWidth(std::max(W - M.x(), double(lim.min1)));
  } else {
    B.moveLeft(M.x() + M.width() + d);
    // The reading pane takes what is left, which may be too little or even negative; the branches
    // below and the final normalising deal with that.
    B.setWidth(W - B.x());
    B.setHeight(H);
    // With a folder of 210, a split of 1000 and the list dragged from 360 to 400, the reading pane
    // would have 388. It is kept at 400, and the total of 1012 asks for a wider window.
    if (M.width() > in.secondRectX.width()) {
      // The list grew: the reading pane keeps its minimum and the window widens.
      B.setWidth(std::max(B.width(), double(lim.min2)));
    } else if (B.width() <= in.thirdRectX.width() && B.width() < double(lim.min2)) {
      // The window narrowed with the reading pane at its minimum: the list gives way.
      B.setWidth(double(lim.min2));
      // If that split of 1012 narrows to 950, the reading pane moves to 550 and the list shrinks
      // from 400 to 338. The total is then 950 again, so the window is not pushed back out.
      B.moveLeft(W - double(lim.min2));
      M.setWidth(B.x() - d - M.x());
    }
  }

  // The first divider counts even with the folder column hidden, because the list always starts
  // one divider after the column's right edge.
  out.totalWidth = in.splitX + (useFolder ? F.width() : 0) + d + M.width() + (useBody ? d + B.width() : 0);

  out.frames.folder = NormalisedPaneFrame(F);
  out.frames.list = NormalisedPaneFrame(M);
  out.frames.body = NormalisedPaneFrame(B);

  const double minHeight = in.osVersion > 2 ? double(SplitLimits::kMinWindowHeight)
                                             : std::max(H, double(SplitLimits::kMinWindowHeight));
  // The second divider counts only beside a shown reading pane, as when the pane is hidden or
  // shown: with it always counted the window would be held 1 point wider than the panes ask for.
  out.windowMinSize = QSizeF(
      in.splitX + out.frames.folder.width() + d + double(lim.min1) + (useBody ? d + double(lim.min2) : 0), minHeight);
  out.limits = lim;
  out.useFolder = useFolder;
  return out;
}

SplitFrames FitPanesToWidth(SplitFrames f, double splitWidth, bool useBody, double d, qint64 min1) {
  QRectF& F = f.folder;
  QRectF& M = f.list;
  QRectF& B = f.body;
  const double end = useBody ? B.x() + B.width() : M.x() + M.width();
  double excess = end - splitWidth;
  if (excess < 0) {
    // More room than the panes asked for: the last shown pane takes it.
    if (useBody)
      B.setWidth(B.width() - excess);
    else
      M.setWidth(M.width() - excess);
    return f;
  }
  // Gives the part of the excess a pane can cover and lowers the excess by it. A list already
  // below its minimum offers a negative amount, which counts as 0.
  auto take = [&excess](double available) {
    const double t = std::clamp(excess, 0.0, std::max(0.0, available));
    excess -= t;
    return t;
  };
  // For panes of 210, 400 and 400 with dividers of 1 in a split of 900, the excess is 112: the
  // list gives 100 down to 300, the reading pane 12, and it ends at 512 + 388 = 900.
  M.setWidth(M.width() - take(M.width() - double(min1)));
  if (useBody) B.setWidth(B.width() - take(B.width()));
  // Reached with an excess only when the reading pane is used up or hidden; the list then goes
  // below its minimum, and the folder column gives way last.
  M.setWidth(M.width() - take(M.width()));
  F.setWidth(F.width() - take(F.width()));
  // What gave way moved the panes to its right.
  M.moveLeft(std::min(M.x(), F.x() + F.width() + d));
  if (useBody) {
    B.moveLeft(M.x() + M.width() + d);
    B.setWidth(std::max(0.0, std::min(B.width(), splitWidth - B.x())));
  }
  return f;
}

BodyResizeResult SplitBodyResize(const BodyResizeInput& in) {
  BodyResizeResult out;
  out.limits = in.limits;
  out.bodyPastPresent = in.bodyPastPresent;
  const bool useBody = in.prefs.useBody;
  // The caller keeps the returned flag, so each change of the preference is acted on once.
  if (useBody == in.bodyPastPresent) return out;
  out.acted = true;
  out.bodyPastPresent = useBody;
  const double d = in.divider;
  QRectF F = in.frames.folder, M = in.frames.list, B = in.frames.body;
  SplitLimits& lim = out.limits;
  if (!useBody) {
    out.saveBodyPosition = true;
    lim.min2 = lim.max2 = 0;
    B.setWidth(0);
  } else {
    lim.min2 = MinBodySize(in.prefs);
    lim.max2 = SplitLimits::kMax2Static;
    // The stored width is used if there is one, else the pane's current width, and either is
    // clamped, so a pane last 0 wide comes back at its minimum.
    if (in.storedBody.width() > 0) B = in.storedBody;
    B.setWidth(clampWidth(B.width(), lim.min2, lim.max2));
  }
  M.setWidth(std::max(M.width(), double(lim.min1)));
  F.setWidth(std::max(F.width(), double(lim.min0)));
  const double h = std::max(in.splitHeight, double(SplitLimits::kMinWindowHeight));
  const double x = in.splitX + (in.prefs.useFolder ? F.width() + d : 0);
  out.windowMinSize = QSizeF(x + double(lim.min1) + (useBody ? d + double(lim.min2) : 0), h);
  // With a folder of 210, a list of 360, a stored reading pane of 700 and dividers of 1, the
  // window becomes 1272 wide when the split starts at 0.
  out.windowWidth = x + M.width() + (useBody ? d + B.width() : 0);
  return out;
}

double SplitConstrainMin(double proposedMin, int dividerIndex, const SplitLimits& limits) {
  if (dividerIndex == 0) return proposedMin + double(limits.min0);
  // If the proposed minimum is the list's left edge at 211, the second divider stops at 511, which
  // leaves the list its 300.
  if (dividerIndex == 1) return proposedMin + double(limits.min1);
  return proposedMin;
}

double SplitConstrainMax(double proposedMax, int dividerIndex, const SplitLimits& limits) {
  if (dividerIndex == 0) return double(limits.max0);
  if (dividerIndex == 1) return double(limits.max1);
  return proposedMax;
}

}  // namespace skylark
