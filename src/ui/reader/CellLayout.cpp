/*
 * Computes a cell's frames in one pass from plain numbers. A running y starts under the header and
 * grows with each bar and the banners, so the body lands below whatever is present, while the
 * header's parts hang from the quick reply's height and the strip is measured up from the cell's
 * bottom.
 */
#include "ui/reader/CellLayout.h"

#include <algorithm>
#include <cmath>

namespace skylark {

namespace {
constexpr double kTallHeader = 90, kShortHeader = 40, kBarStep = 40, kBarHeight = 40, kBodyGap = 20;

// A frame's width and height are at least 1.
QRectF atLeastOne(QRectF r) {
  r.setWidth(std::max(1.0, r.width()));
  r.setHeight(std::max(1.0, r.height()));
  return r;
}
}  // namespace

double bodyWidthFor(double tableWidth, double bodyX, bool useFullWidth) {
  const double table = std::max(0.0, std::floor(tableWidth));
  double margin = 2 * bodyX;
  // With bodyX 42, a table of 800 keeps both margins and gives 716. At 750 both would leave 666,
  // under 700, so one margin is dropped and the body gets 708. A table of 60 cannot hold both
  // margins, keeps them and ends at 0.
  if (!useFullWidth && table > 0 && table - margin >= 0 && table - margin < 700) margin = std::floor(bodyX);
  return std::max(0.0, table - margin);
}

CellLayoutFrames layoutCell(const CellLayoutInput& in) {
  CellLayoutFrames f;
  const double W = in.cellWidth;
  const double qrH = std::trunc(in.quickReplyHeight);
  f.quickReply = QRectF(0, 0, W, in.quickReplyHeight);
  f.labelButton = QRectF(W - 45, 6, 18, 18);
  const double bodyWidth = bodyWidthFor(in.tableWidth, in.bodyX, in.useFullWidth);
  const double top = qrH + (in.openRow ? kTallHeader : kShortHeader);
  double y = top;
  // A bar that is not shown keeps a zero-height frame under the header and does not advance y.
  f.calendar = QRectF(0, top, W, 0);
  if (in.calendar) {
    f.calendar = QRectF(0, y, W, kBarHeight);
    y += kBarStep;
  }
  f.loadImages = QRectF(0, top, W, 0);
  if (in.loadImages) {
    f.loadImages = QRectF(0, y, W, kBarHeight);
    y += kBarStep;
  }
  f.banners = QRectF(0, y, W, in.bannersHeight);
  y += in.bannersHeight;
  // On the open row with both bars and no quick reply or banners, y is 90 + 40 + 40 = 170 and the
  // body starts at 190.
  f.body = QRectF(in.bodyX, y + kBodyGap, bodyWidth, in.openRow ? std::ceil(in.bodyHeight) : in.bodyHeight);
  if (in.openRow) {
    f.actionStrip = QRectF(W - 310, qrH + 40, 290, 32);
    f.star = QRectF(19, qrH + 45, 18, 18);
    f.labelButton = QRectF(W - 45, qrH + 9, 18, 18);
    f.chips = QRectF(W - in.chipsWidth - 45, qrH - 2, in.chipsWidth, in.chipsHeight);
    f.subjectVisible = true;
    f.actionStripVisible = !in.local;
    f.labelsVisible = !in.local;
  } else {
    f.actionStrip = QRectF(W - 310, qrH + 5, 290, 32);
    f.star = QRectF(19, qrH + 10, 18, 18);
    f.actionStripVisible = !in.local && in.showingFull;
  }
  f.starVisible = !in.local;
  if (in.openRow) {
    f.loadingText = QRectF(W / 2 - 50, 119, 100, 20);
    f.spinner = QRectF(W / 2 + 38, 116, 24, 24);
  } else {
    f.loadingText = QRectF(W / 2 - 50, 55, 100, 20);
    f.spinner = QRectF(W / 2 + 38, 50, 24, 24);
  }
  if (in.cellHeight - in.stripHeight > 0) {
    // A table narrower than stripX would give a negative width, hence the minimum of 1.
    f.strip = atLeastOne(QRectF(in.stripX, in.cellHeight - in.stripHeight, in.tableWidth - in.stripX, in.stripHeight));
    f.stripMoved = true;
  }
  f.subject = QRectF(20, qrH + 6, W - in.chipsWidth - 70, 24);
  return f;
}

}  // namespace skylark
