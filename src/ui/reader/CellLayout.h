// Where the parts of a message cell go: a pure function of the cell's measures, no widgets. From
// the top the cell stacks the quick reply, the header (90 points on the open row, 40 on the
// others), the meeting bar, the remote-images bar, the plug-ins' banners, the body and, at the foot, the attachment
// strip. Coordinates are the cell's, y growing downward.
#pragma once

#include <QRectF>

namespace skylark {

struct CellLayoutInput {
  double cellWidth = 0, cellHeight = 0;
  double tableWidth = 0;
  double quickReplyHeight = 0;  // 0 without a quick reply
  bool openRow = false;         // the row is the conversation's open row
  bool showingFull = false;
  bool local = false;           // a locally composed message
  bool calendar = false;        // the meeting bar is shown
  bool loadImages = false;      // the remote-images bar is shown
  double bannersHeight = 0;     // the plug-ins' banners, 0 without any
  bool useFullWidth = false;    // PrefUseFullWidth
  double bodyX = 42;
  double bodyHeight = 0;        // the body's content height
  double stripHeight = 300;     // the attachment strip's own height
  double stripX = 6;
  double chipsWidth = 0, chipsHeight = 30;
};

struct CellLayoutFrames {
  QRectF quickReply, calendar, loadImages, banners, body, strip, actionStrip, star, labelButton, chips, subject;
  QRectF loadingText, spinner;
  bool actionStripVisible = false, subjectVisible = false, starVisible = true, labelsVisible = false;
  bool stripMoved = false;  // false: the cell is lower than its strip, which stays where it was
};

CellLayoutFrames layoutCell(const CellLayoutInput& in);

// The body's width for a table width: the web view's x as margin on each side, or only on the
// left for a narrow table when full width is off.
double bodyWidthFor(double tableWidth, double bodyX, bool useFullWidth);

}  // namespace skylark
