// The three-pane split's rules as pure functions over widths, preferences and frames: the layout
// pass, the reading pane's show and hide, the divider limits, and the fit of the panes into the
// width the window really has.
#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace skylark {

struct SplitLimits {
  static constexpr qint64 kMin0Static = 160, kMax0Static = 400;
  static constexpr qint64 kMin1Static = 300, kMax1Static = 1000;
  static constexpr qint64 kMax2Static = 5000;
  static constexpr qint64 kMinWindowHeight = 500;
  // Live limits: the folder column's are 0 while it is hidden, the reading pane's while it is.
  qint64 min0 = kMin0Static, max0 = kMax0Static;
  qint64 min1 = kMin1Static, max1 = kMax1Static;
  qint64 min2 = 400, max2 = kMax2Static;
  bool operator==(const SplitLimits&) const = default;
};

struct SplitPrefs {
  bool useFolder = true;
  bool useBody = true;
  bool fullWidth = false;
};

struct SplitFrames {
  QRectF folder, list, body;
  bool operator==(const SplitFrames&) const = default;
};

// 0 with the reading pane hidden, else 760 for a full-width reading pane and 400 otherwise.
qint64 MinBodySize(const SplitPrefs& prefs);

// A negative coordinate or size becomes 0; x and y are floored to whole points.
QRectF NormalisedPaneFrame(const QRectF& r);

struct SplitLayoutInput {
  SplitPrefs prefs;
  bool hasFolder = true;
  bool folderCollapsed = false;  // the split says the column is collapsed (hidden)
  SplitFrames frames;
  QRectF secondRectX, thirdRectX;  // the list and reading-pane frames of the last pass
  SplitLimits limits;
  double splitX = 0;  // the split view's x in the window's content
  double splitWidth = 0, splitHeight = 0;
  double divider = 1;
  qint64 osVersion = 3;
};

struct SplitLayoutResult {
  SplitFrames frames;
  SplitLimits limits;
  bool useFolder = true;  // after a drag that collapsed or opened the column
  std::optional<bool> saveUseFolder;  // the folder preference to store, when a drag changed it
  QSizeF windowMinSize;
  double totalWidth = 0;  // the window width the panes ask for
};

SplitLayoutResult SplitLayoutPass(const SplitLayoutInput& in);

// The panes fitted into the split's real width: the list pane gives way down to its minimum, then
// the reading pane, then what is left, so no pane reaches past the window; a wider split widens
// the last shown pane.
SplitFrames FitPanesToWidth(SplitFrames frames, double splitWidth, bool useBody, double divider, qint64 min1);

struct BodyResizeInput {
  SplitPrefs prefs;
  bool bodyPastPresent = true;
  SplitFrames frames;
  QRectF storedBody;  // the rectangle kept under "BODYVIEW"
  SplitLimits limits;
  double splitX = 0, splitHeight = 0;
  double divider = 1;
};

struct BodyResizeResult {
  bool acted = false;  // false when the preference had already been applied
  bool saveBodyPosition = false;  // keep the pane's frame before it goes
  bool bodyPastPresent = true;
  SplitLimits limits;
  QSizeF windowMinSize;
  double windowWidth = 0;
};

BodyResizeResult SplitBodyResize(const BodyResizeInput& in);

// Divider limits as positions from the split's left edge.
double SplitConstrainMin(double proposedMin, int dividerIndex, const SplitLimits& limits);
double SplitConstrainMax(double proposedMax, int dividerIndex, const SplitLimits& limits);

}  // namespace skylark
